#pragma once

#include "platform/screens/RoundedPanel.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QToolButton;

namespace tarno::richtext {

class AutoHeightTextView;

// A fenced code block: a band with the language and a copy button, above
// the code in a monospaced font that wraps and never scrolls sideways.
class MarkdownCodeBlockView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int copyFeedbackMs = 1500;

    MarkdownCodeBlockView(QString code, std::optional<QString> language, bool isTransparentBackground,
                          QColor elementBackground, QColor secondaryTextColor, QColor codeTextColor,
                          QWidget* parent = nullptr);

    // "python" -> "Python", "SQL" -> "Sql".
    static QString capitalizedLanguage(const QString& language);

    bool showCopySuccess() const { return m_showCopySuccess; }
    // Absent when the header band is not shown.
    QToolButton* copyButton() const { return m_copyButton; }
    QWidget* headerBand() const { return m_header; }
    AutoHeightTextView* codeView() const { return m_codeView; }
    double codeCornerRadius() const;

    void copyCode();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateCopyButton();

    QString m_code;
    std::optional<QString> m_language;
    QColor m_elementBackground;
    QColor m_secondaryTextColor;
    bool m_showCopySuccess = false;
    QWidget* m_header = nullptr;
    QToolButton* m_copyButton = nullptr;
    RoundedPanel* m_codeArea = nullptr;
    AutoHeightTextView* m_codeView = nullptr;
};

} // namespace tarno::richtext
