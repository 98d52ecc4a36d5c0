/*
 * Checks access to a reminder source and turns its open reminders into to-do items. requestAccess
 * maps the source's status to true or an error and asks the source only for status 0 or 1;
 * syncFromReminders checks the status again, fetches, drops completed and untitled reminders and
 * converts the rest with itemFor. Both pass the service itself as the source's context, while the
 * caller's own context guards the final callback.
 */
#include "todo/RemindersSyncService.h"

#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "todo/EdsReminderSource.h"

#include <QUuid>

namespace tarno::todo {
namespace {

constexpr auto kRemindersSyncServiceLogType = u"RemindersSyncService";

QString statusLabel(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("notDetermined (0) - 未确定");
    case 1:
        return QStringLiteral("restricted (1) - 受限");
    case 2:
        return QStringLiteral("denied (2) - 已拒绝");
    case 3:
        return QStringLiteral("authorized (3) - 已授权");
    default:
        return QStringLiteral("unknown (") + QString::number(status) + QStringLiteral(") - 未知状态");
    }
}

} // namespace

Error remindersSyncFailed(const QString& message)
{
    return {RemindersSyncFailed, QStringLiteral("同步失败: ") + message};
}

Error remindersPermissionDenied()
{
    return {RemindersPermissionDenied,
            QStringLiteral("需要访问提醒事项的权限。请在系统设置 > 隐私与安全性 > 提醒事项中授权。")};
}

Error remindersUnknownError()
{
    return {RemindersUnknownError, QStringLiteral("未知错误")};
}

RemindersSyncService::RemindersSyncService(std::unique_ptr<ReminderSource> source, Clock clock, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_clock(std::move(clock))
{
}

RemindersSyncService::~RemindersSyncService() = default;

RemindersSyncService& RemindersSyncService::shared()
{
    // The instance is never deleted and gets no clock, so syncFromReminders uses the system time.
    static RemindersSyncService* instance = new RemindersSyncService(std::make_unique<EdsReminderSource>());
    return *instance;
}

void RemindersSyncService::requestAccess(QObject* context, std::function<void(Result<bool>)> done)
{
    auto report = platform::guarded(context, std::move(done));
    logLine(u"📋", kRemindersSyncServiceLogType, QStringLiteral("请求访问提醒事项权限"));
    const int status = m_source->authorizationStatus();
    logLine(u"📋", kRemindersSyncServiceLogType, QStringLiteral("当前权限状态: ") + statusLabel(status));
    switch (status) {
    case 3:
        logLine(u"✅", kRemindersSyncServiceLogType, QStringLiteral("已授权访问提醒事项"));
        report(true);
        return;
    case 2:
        logLine(u"❌", kRemindersSyncServiceLogType, QStringLiteral("提醒事项权限被拒绝"));
        report(remindersPermissionDenied());
        return;
    // Restricted is treated like not determined: the source is asked, and its answer decides.
    case 0:
    case 1:
        logLine(u"📋", kRemindersSyncServiceLogType, QStringLiteral("权限未确定，请求权限..."));
        m_source->requestFullAccess(this, [report](bool granted, std::optional<QString> error) {
            // The error is tested first: a failure to ask is reported as RemindersSyncFailed with
            // its text, a plain refusal as RemindersPermissionDenied.
            if (error) {
                logLine(u"❌", kRemindersSyncServiceLogType, QStringLiteral("请求权限失败: ") + *error);
                report(remindersSyncFailed(*error));
            } else if (granted) {
                logLine(u"✅", kRemindersSyncServiceLogType, QStringLiteral("用户授权访问提醒事项（Full Access）"));
                report(true);
            } else {
                logLine(u"❌", kRemindersSyncServiceLogType, QStringLiteral("用户拒绝访问提醒事项（Full Access）"));
                report(remindersPermissionDenied());
            }
        });
        return;
    default:
        logLine(u"❌", kRemindersSyncServiceLogType, QStringLiteral("未知的权限状态: ") + QString::number(status));
        report(remindersUnknownError());
        return;
    }
}

// For importance only zero or not zero matters, so 1 and 9 land alike: (0, true) gives
// importantUrgent, while (1, false) and (9, false) both give notImportantNotUrgent.
AITodoPriority RemindersSyncService::priorityFor(int reminderPriority, bool hasDueDateComponents)
{
    if (reminderPriority == 0)
        return hasDueDateComponents ? AITodoPriority::importantUrgent : AITodoPriority::importantNotUrgent;
    return hasDueDateComponents ? AITodoPriority::notImportantUrgent : AITodoPriority::notImportantNotUrgent;
}

AITodoItem RemindersSyncService::itemFor(const Reminder& reminder, const QDateTime& now)
{
    AITodoItem item;
    item.id = QUuid::createUuid();
    item.title = reminder.title.value_or(QString());
    item.description = reminder.notes;
    // Takes the flag and not dueDate, so a due date in an unknown zone still makes the item urgent
    // though item.dueDate stays empty.
    item.priority = priorityFor(reminder.priority, reminder.hasDueDateComponents);
    // Fixed, since syncFromReminders has already left out completed reminders.
    item.status = AITodoStatus::pending;
    item.dueDate = reminder.dueDate;
    item.createdAt = reminder.creationDate.value_or(now);
    item.updatedAt = reminder.lastModifiedDate.value_or(now);
    item.reminderIdentifier = reminder.identifier;
    return item;
}

void RemindersSyncService::syncFromReminders(QObject* context,
                                             std::function<void(Result<QList<AITodoItem>>)> done)
{
    auto report = platform::guarded(context, std::move(done));
    logLine(u"📋", kRemindersSyncServiceLogType, QStringLiteral("开始从系统提醒事项同步"));
    // Checked anew because the status can have changed since requestAccess; with EdsReminderSource
    // it falls to 0 when the registry leaves the bus.
    if (m_source->authorizationStatus() != 3) {
        report(remindersPermissionDenied());
        return;
    }
    m_source->fetchReminders(this, [this, report](ReminderSource::Fetch fetch) {
        logLine(u"📋", kRemindersSyncServiceLogType,
                QStringLiteral("找到 ") + QString::number(fetch.listCount) + QStringLiteral(" 个提醒事项列表"));
        // No delivery is reported as a successful empty list, so RemindersImport shows
        // sync.no.new.items and no error.
        if (!fetch.reminders) {
            logLine(u"⚠️", kRemindersSyncServiceLogType, QStringLiteral("未获取到提醒事项"));
            report(QList<AITodoItem>());
            return;
        }
        QList<Reminder> open;
        for (const Reminder& r : std::as_const(*fetch.reminders)) {
            if (!r.isCompleted)
                open.append(r);
        }
        logLine(u"📋", kRemindersSyncServiceLogType,
                QStringLiteral("找到 ") + QString::number(open.size()) + QStringLiteral(" 个未完成的提醒事项"));
        // Read once so that items lacking a creation or change time share the same one within a
        // batch.
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
        QList<AITodoItem> items;
        for (const Reminder& r : std::as_const(open)) {
            // Untitled reminders are left out without a log line, so the count logged as open can
            // exceed the count of items: 5 open with 1 untitled give 4.
            if (!r.title || r.title->isEmpty())
                continue;
            items.append(itemFor(r, now));
        }
        logLine(u"✅", kRemindersSyncServiceLogType,
                QStringLiteral("成功同步 ") + QString::number(items.size()) + QStringLiteral(" 个 Todo 项"));
        report(items);
    });
}

} // namespace tarno::todo
