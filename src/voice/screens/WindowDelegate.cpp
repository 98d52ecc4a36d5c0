#include "voice/screens/WindowDelegate.h"

#include "platform/Log.h"
#include "voice/screens/WaveformWindowManager.h"

#include <QEvent>
#include <QWidget>

namespace tarno::voice {

WindowDelegate::WindowDelegate(WaveformWindowManager* manager, QWidget* window)
    : QObject(window), m_manager(manager)
{
    window->installEventFilter(this);
}

bool WindowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == parent())
        logLine(u"📊", u"WindowDelegate", u"窗口即将关闭");
    return QObject::eventFilter(watched, event);
}

} // namespace tarno::voice
