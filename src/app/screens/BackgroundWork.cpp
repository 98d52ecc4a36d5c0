/*
 * Queues one delayed start of the mail sync, whose shared object this code requests only when the
 * timer fires.
 */
#include "app/screens/BackgroundWork.h"

#include "mail/ui/MailBackgroundSync.h"
#include "platform/TimeScale.h"

#include <QTimer>

namespace tarno::app {

void startBackgroundWork(QObject* context)
{
    QTimer::singleShot(platform::TimeScale::scaled(5000), context,
                       [] { mail::MailBackgroundSync::shared().start(); });
}

} // namespace tarno::app
