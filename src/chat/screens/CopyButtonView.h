#pragma once

#include <QString>
#include <QToolButton>

namespace tarno::chat {

// A small borderless button that copies a text to the clipboard and shows a
// green check mark for one second. It never takes the keyboard focus.
class CopyButtonView final : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int successMilliseconds = 1000;

    explicit CopyButtonView(QString text, QWidget* parent = nullptr);

    const QString& copyText() const { return m_text; }
    void setCopyText(const QString& text) { m_text = text; }
    bool showsSuccess() const { return m_showSuccess; }

Q_SIGNALS:
    void showSuccessChanged(bool showSuccess);

private:
    void copy();
    void setShowSuccess(bool showSuccess);

    QString m_text;
    bool m_showSuccess = false;
};

} // namespace tarno::chat
