#pragma once

#include <QString>
#include <QWidget>

namespace tarno::richtext {

// One run of Markdown text with inline formatting: drawn natively, or as a
// KaTeX page when it holds a formula.
class RichTextView final : public QWidget
{
    Q_OBJECT
public:
    RichTextView(QString text, bool isTransparentBackground, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    bool usesWebView() const { return m_usesWebView; }
    QWidget* renderer() const { return m_renderer; }

private:
    QString m_text;
    bool m_usesWebView = false;
    QWidget* m_renderer = nullptr;
};

} // namespace tarno::richtext
