/*
 * Copies a stored text on click and confirms it by changing the icon for a while. A click writes
 * the clipboard at once, then two chained timers switch the success state on and off again. That
 * state changes only in setShowSuccess(), which keeps the flag, the icon and the signal in step.
 */
#include "chat/screens/CopyButtonView.h"

#include "chat/screens/ChatStyle.h"
#include "platform/TimeScale.h"
#include "richtext/screens/AutoHeightTextBrowser.h"

#include <QTimer>

namespace tarno::chat {

CopyButtonView::CopyButtonView(QString text, QWidget* parent) : QToolButton(parent), m_text(std::move(text))
{
    setObjectName(QStringLiteral("copyButton"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolTip(QStringLiteral("复制消息"));
    setFixedSize(20, 20);
    setIconSize(QSize(14, 14));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    setIcon(chatSymbolIcon(QStringLiteral("doc.on.doc"), primaryColor(this), 14));
    connect(this, &QToolButton::clicked, this, &CopyButtonView::copy);
}

void CopyButtonView::copy()
{
    richtext::copyToClipboard(m_text);
    // The feedback shows in the next turn of the event loop; each copy
    // schedules its own reset, so the first one ends the green state.
    QTimer::singleShot(0, this, [this] {
        setShowSuccess(true);
        // Passing this as the context object drops a pending reset when the button is destroyed,
        // so the lambda cannot run on a dead button.
        QTimer::singleShot(platform::TimeScale::scaled(successMilliseconds), this,
                           [this] { setShowSuccess(false); });
    });
}

void CopyButtonView::setShowSuccess(bool showSuccess)
{
    // Overlapping copies meet here: a second true during the green phase, or the later of two
    // resets, changes nothing and emits no signal.
    if (m_showSuccess == showSuccess)
        return;
    m_showSuccess = showSuccess;
    if (showSuccess)
        setIcon(chatSymbolIcon(QStringLiteral("checkmark.circle.fill"), systemGreen(), 14));
    else
        setIcon(chatSymbolIcon(QStringLiteral("doc.on.doc"), secondaryColor(this), 14));
    Q_EMIT showSuccessChanged(showSuccess);
}

} // namespace tarno::chat
