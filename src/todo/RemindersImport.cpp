/*
 * Runs one import of reminders into the to-do store and holds its state for the screen. start asks
 * the service for access, then for the items, adds those the store does not know yet and sets a
 * message; an error at either step goes through fail. Both ends clear m_isSyncing before they emit
 * changed and finished, so a slot on finished can call start again.
 */
#include "todo/RemindersImport.h"

#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"
#include "todo/AITodoStore.h"
#include "todo/RemindersSyncService.h"

#include <QTimer>

namespace tarno::todo {

RemindersImport::RemindersImport(AITodoStore& store, RemindersSyncService& service, QObject* parent)
    : QObject(parent), m_store(store), m_service(service)
{
}

RemindersImport::~RemindersImport() = default;

RemindersImport& RemindersImport::shared()
{
    // Never deleted, so callbacks still to come find it alive.
    static RemindersImport* instance = new RemindersImport(AITodoStore::shared(), RemindersSyncService::shared());
    return *instance;
}

// With 0 added and 3 skipped the text is sync.all.existed with 3; with 2 and 3 it is
// sync.success.with.skipped with both.
QString RemindersImport::resultMessage(int added, int skipped)
{
    if (added == 0 && skipped == 0)
        return preferences::localized(u"sync.no.new.items");
    if (added == 0)
        return preferences::localizedFormat(u"sync.all.existed", {skipped});
    if (skipped == 0)
        return preferences::localizedFormat(u"sync.success", {added});
    return preferences::localizedFormat(u"sync.success.with.skipped", {added, skipped});
}

void RemindersImport::fail(const Error& error)
{
    logLine(u"❌", u"AITodoView", QStringLiteral("同步失败: ") + error.message);
    m_syncErrorMessage = error.message;
    m_isSyncing = false;
    Q_EMIT changed();
    Q_EMIT finished();
}

void RemindersImport::start()
{
    if (m_isSyncing)
        return;
    // Raised before requestAccess so that a second start during the wait is turned away.
    m_isSyncing = true;
    m_syncErrorMessage.reset();
    m_syncSuccessMessage.reset();
    Q_EMIT changed();
    m_service.requestAccess(this, [this](Result<bool> access) {
        if (!access) {
            fail(access.error());
            return;
        }
        m_service.syncFromReminders(this, [this](Result<QList<AITodoItem>> items) {
            if (!items) {
                fail(items.error());
                return;
            }
            int added = 0;
            int skipped = 0;
            for (const AITodoItem& item : items.value()) {
                // An item without an identifier can't be matched and is added each time.
                if (item.reminderIdentifier && m_store.hasTodoWithReminderIdentifier(*item.reminderIdentifier)) {
                    ++skipped;
                } else {
                    m_store.addTodo(item);
                    ++added;
                }
            }
            logLine(u"📋", u"AITodoView",
                    QStringLiteral("同步完成：新增 ") + QString::number(added) + QStringLiteral(" 个，跳过 ") +
                        QString::number(skipped) + QStringLiteral(" 个已存在的"));
            // The message stays 3000 ms before scaling if something was added, else 2000.
            m_syncSuccessMessage = resultMessage(added, skipped);
            // Clears whatever the line holds by then.
            QTimer::singleShot(platform::TimeScale::scaled(added > 0 ? 3000 : 2000), this, [this] {
                m_syncSuccessMessage.reset();
                Q_EMIT changed();
            });
            m_isSyncing = false;
            Q_EMIT changed();
            Q_EMIT finished();
        });
    });
}

} // namespace tarno::todo
