#pragma once

#include <QTextEdit>

namespace tarno::chat {

// The multi-line message editor: plain text only; Return asks to send,
// Control+Return starts a new line. While an input method is composing,
// Return belongs to the input method and does neither.
class ChatTextEditor final : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr int minimumEditorHeight = 60;
    static constexpr int maximumEditorHeight = 200;

    explicit ChatTextEditor(QWidget* parent = nullptr);

    // Replaces the text only when it differs, so the cursor stays put while
    // the text comes back from its owner unchanged.
    void setTextIfDifferent(const QString& text);
    bool isComposing() const { return m_composing; }
    // The height the editor takes for its current text, within its limits.
    int preferredHeight() const;
    // Other limits than the chat's own (another screen's input).
    void setHeightLimits(int minimum, int maximum);

Q_SIGNALS:
    void sendRequested();
    void textEdited(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateHeight();

    bool m_composing = false;
    bool m_settingText = false;
    int m_minimumHeight = minimumEditorHeight;
    int m_maximumHeight = maximumEditorHeight;
};

} // namespace tarno::chat
