/*
 * Edits plain text in a box that fixes its own height to its content and turns Return into a send
 * request. Changes of text, layout size, width and limits end in updateHeight(). textEdited is
 * held back while setTextIfDifferent() runs, so text put in by the owner is not reported back as
 * an edit.
 */
#include "chat/screens/ChatTextEditor.h"

#include "chat/screens/ChatStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>

namespace tarno::chat {

ChatTextEditor::ChatTextEditor(QWidget* parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("chatTextEditor"));
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setFont(styleFont(TextStyle::body));
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(4);
    connect(this, &QTextEdit::textChanged, this, [this] {
        updateHeight();
        if (!m_settingText)
            Q_EMIT textEdited(toPlainText());
    });
    // Rewrapping can change the number of lines while the text stays the same, so the document's
    // size is followed too.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateHeight(); });
    updateHeight();
}

void ChatTextEditor::setTextIfDifferent(const QString& text)
{
    if (toPlainText() == text)
        return;
    // setPlainText() emits textChanged before it returns, so the flag must be set around the call.
    m_settingText = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    m_settingText = false;
}

int ChatTextEditor::preferredHeight() const
{
    // Rounded up so the last line is not cut. With no frame and the default limits, a document
    // 84.3 high gives 85, one of 25 gives 60 and one of 300 gives 200, where scrolling takes over.
    const int content = qCeil(document()->size().height()) + 2 * frameWidth();
    return std::clamp(content, m_minimumHeight, m_maximumHeight);
}

void ChatTextEditor::setHeightLimits(int minimum, int maximum)
{
    m_minimumHeight = minimum;
    // std::clamp needs a maximum no smaller than the minimum: limits of 100 and 50 become 100 and
    // 100.
    m_maximumHeight = std::max(minimum, maximum);
    updateHeight();
}

void ChatTextEditor::updateHeight()
{
    const int height = preferredHeight();
    // Setting the height causes a resize event, which comes back here. The second pass finds the
    // height already fixed at this value and stops.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

void ChatTextEditor::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    updateHeight();
}

void ChatTextEditor::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!isReturn) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    // The key is swallowed during composition, so confirming a candidate does not send the
    // message.
    if (m_composing)
        return;
    // Control is the one modifier tested, so Shift+Return sends as well.
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        return;
    }
    Q_EMIT sendRequested();
}

void ChatTextEditor::inputMethodEvent(QInputMethodEvent* event)
{
    // An event without preedit text ends the composition. The flag is updated before the base
    // class handles the event, so listeners to the resulting text change already see it.
    m_composing = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
}

} // namespace tarno::chat
