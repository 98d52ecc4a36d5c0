// libecal first: GLib's "signals" members break under Qt's keyword.
#include <libecal/libecal.h>

#include "todo/EdsReminderSource.h"

#include "platform/GuardedCallback.h"
#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFutureWatcher>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

namespace tarno::todo {
namespace {

constexpr auto kEdsReminderSourceLogType = u"EdsReminderSource";
constexpr const char* kSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";

// A private main context for the calls of one job on the worker.
class ThreadContext final
{
public:
    // Pushing makes the new context the thread's default, so asynchronous GLib work started on
    // this thread attaches there and not to the global default context.
    ThreadContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
    // GLib wants the pop on the thread that pushed, in reverse order of pushing, so keep this
    // object a local of the job.
    ~ThreadContext()
    {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

private:
    GMainContext* m_context;
};

// Takes over a reference the caller already owns and drops it at scope end; it adds none. A
// borrowed pointer, such as the component inside an ECalComponent, must not be wrapped, or it
// would be released once too often.
template <class T> struct GObjectRef
{
    T* ptr = nullptr;
    GObjectRef() = default;
    explicit GObjectRef(T* p) : ptr(p) {}
    ~GObjectRef()
    {
        if (ptr)
            g_object_unref(ptr);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    explicit operator bool() const { return ptr != nullptr; }
};

// g_clear_error also sets the caller's pointer back to null, which GLib requires before the
// variable goes into the next call, as in the loop of readAllLists.
QString takeError(GError*& error)
{
    QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown");
    g_clear_error(&error);
    return message;
}

std::optional<QString> text(const char* value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

QDateTime fromTimeT(time_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), QTimeZone::utc());
}

// A time read as UTC or, floating, local.
std::optional<QDateTime> plainTime(ICalTime* time)
{
    if (!time || i_cal_time_is_null_time(time) || !i_cal_time_is_valid_time(time))
        return std::nullopt;
    if (i_cal_time_is_utc(time))
        return fromTimeT(i_cal_time_as_timet_with_zone(time, i_cal_timezone_get_utc_timezone()));
    const QDate date(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time));
    if (!date.isValid())
        return std::nullopt;
    // A date has no clock fields to read, so it starts at midnight. Both forms are then taken in
    // the system's zone: a floating 09:00 at UTC+8 comes out as 01:00 UTC.
    const QTime clock = i_cal_time_is_date(time)
                            ? QTime(0, 0)
                            : QTime(i_cal_time_get_hour(time), i_cal_time_get_minute(time),
                                    i_cal_time_get_second(time));
    const QDateTime local(date, clock);
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

std::optional<QDateTime> propertyTime(ICalComponent* component, ICalPropertyKind kind,
                                      ICalTime* (*read)(ICalProperty*))
{
    GObjectRef<ICalProperty> property(i_cal_component_get_first_property(component, kind));
    if (!property)
        return std::nullopt;
    GObjectRef<ICalTime> time(read(property.ptr));
    return plainTime(time.ptr);
}

// DUE: a date is that day's start in local time; a zone goes through the
// list's own VTIMEZONE, then libical's built-in zones.
std::optional<QDateTime> dueTime(ECalClient* client, ICalProperty* property)
{
    GObjectRef<ICalTime> due(i_cal_property_get_due(property));
    if (!due.ptr || i_cal_time_is_null_time(due.ptr))
        return std::nullopt;
    if (i_cal_time_is_date(due.ptr) || i_cal_time_is_utc(due.ptr))
        return plainTime(due.ptr);
    GObjectRef<ICalParameter> tzid(i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER));
    if (!tzid)
        return plainTime(due.ptr);
    // The string belongs to tzid, which therefore has to live until the last lookup by name.
    const char* name = i_cal_parameter_get_tzid(tzid.ptr);
    if (!name)
        return std::nullopt;
    ICalTimezone* zone = nullptr;
    GError* error = nullptr;
    // A zone the client can't supply is no error for the task: the message is dropped and the
    // built-in zones are asked. zone stays a plain pointer because both lookups only lend it.
    if (!e_cal_client_get_timezone_sync(client, name, &zone, nullptr, &error) || !zone) {
        g_clear_error(&error);
        zone = i_cal_timezone_get_builtin_timezone(name);
    }
    if (!zone)
        return std::nullopt;
    return fromTimeT(i_cal_time_as_timet_with_zone(due.ptr, zone));
}

Reminder readTask(ECalClient* client, ICalComponent* task)
{
    Reminder r;
    r.title = text(i_cal_component_get_summary(task));
    if (GObjectRef<ICalProperty> p(i_cal_component_get_first_property(task, I_CAL_DESCRIPTION_PROPERTY)); p)
        r.notes = text(i_cal_property_get_description(p.ptr));
    if (GObjectRef<ICalProperty> p(i_cal_component_get_first_property(task, I_CAL_PRIORITY_PROPERTY)); p)
        r.priority = i_cal_property_get_priority(p.ptr);
    if (GObjectRef<ICalProperty> p(i_cal_component_get_first_property(task, I_CAL_DUE_PROPERTY)); p) {
        // Set from the mere presence of DUE, before the time is worked out: an unresolved zone
        // leaves dueDate empty but the flag true, and priorityFor still sees a due date.
        r.hasDueDateComponents = true;
        r.dueDate = dueTime(client, p.ptr);
    }
    GObjectRef<ICalProperty> completed(i_cal_component_get_first_property(task, I_CAL_COMPLETED_PROPERTY));
    // Either sign is enough: a task with a COMPLETED time but another STATUS counts as done.
    r.isCompleted = i_cal_component_get_status(task) == I_CAL_STATUS_COMPLETED || completed.ptr != nullptr;
    r.creationDate = propertyTime(task, I_CAL_CREATED_PROPERTY, i_cal_property_get_created);
    r.lastModifiedDate = propertyTime(task, I_CAL_LASTMODIFIED_PROPERTY, i_cal_property_get_lastmodified);
    r.identifier = text(i_cal_component_get_uid(task)).value_or(QString());
    // Instances of a recurring task share their UID, so the recurrence time is appended to tell
    // them apart: UID a1 with recurrence time T gives "a1;T". The import matches on this text, so
    // changing its form would make known reminders look new.
    if (GObjectRef<ICalProperty> p(i_cal_component_get_first_property(task, I_CAL_RECURRENCEID_PROPERTY)); p) {
        GObjectRef<ICalTime> rid(i_cal_property_get_recurrenceid(p.ptr));
        if (rid.ptr) {
            gchar* ridText = i_cal_time_as_ical_string(rid.ptr);
            r.identifier += u';' + QString::fromUtf8(ridText);
            g_free(ridText);
        }
    }
    return r;
}

struct AccessOutcome
{
    bool granted = false;
    std::optional<QString> error;
};

// Being able to open the registry counts as access. It is released again at once, since
// readAllLists opens its own.
AccessOutcome openRegistry()
{
    // Declared first so that it is destroyed last, after the registry that was made under it.
    ThreadContext context;
    GError* error = nullptr;
    GObjectRef<ESourceRegistry> registry(e_source_registry_new_sync(nullptr, &error));
    if (!registry)
        return {false, takeError(error)};
    return {true, std::nullopt};
}

// Keeps failure apart from emptiness. Without a registry the count is 0 and reminders has no
// value; if no list can be read, the count stands but reminders still has none; one readable list
// is enough for a value, even an empty one. With three lists of which one fails, listCount is 3
// and the tasks of the other two are returned.
ReminderSource::Fetch readAllLists()
{
    ThreadContext context;
    ReminderSource::Fetch fetch;
    GError* error = nullptr;
    GObjectRef<ESourceRegistry> registry(e_source_registry_new_sync(nullptr, &error));
    if (!registry) {
        logLine(u"⚠️", kEdsReminderSourceLogType, QStringLiteral("无法打开任务列表: ") + takeError(error));
        return fetch;
    }
    // The list and a reference to each source are ours, hence the g_list_free_full after the loop;
    // the loop must not return early.
    GList* sources = e_source_registry_list_enabled(registry.ptr, E_SOURCE_EXTENSION_TASK_LIST);
    fetch.listCount = static_cast<int>(g_list_length(sources));
    QList<Reminder> reminders;
    bool delivered = false;
    for (GList* node = sources; node; node = node->next) {
        auto* source = static_cast<ESource*>(node->data);
        // (guint32) -1: do not wait for the backend to report "online".
        GObjectRef<EClient> client(e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS,
                                                             static_cast<guint32>(-1), nullptr, &error));
        if (!client) {
            logLine(u"⚠️", kEdsReminderSourceLogType,
                    QStringLiteral("无法打开任务列表 ") + QString::fromUtf8(e_source_get_display_name(source)) +
                        QStringLiteral(": ") + takeError(error));
            continue;
        }
        GSList* components = nullptr;
        auto* calendar = E_CAL_CLIENT(client.ptr);
        if (!e_cal_client_get_object_list_as_comps_sync(calendar, "#t", &components, nullptr, &error)) {
            logLine(u"⚠️", kEdsReminderSourceLogType,
                    QStringLiteral("无法读取任务列表 ") + QString::fromUtf8(e_source_get_display_name(source)) +
                        QStringLiteral(": ") + takeError(error));
            continue;
        }
        delivered = true;
        for (GSList* c = components; c; c = c->next) {
            // Borrowed from the ECalComponent, so it gets no GObjectRef; it is valid until
            // components is freed below.
            ICalComponent* task = e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(c->data));
            if (task)
                reminders.append(readTask(calendar, task));
        }
        e_util_free_nullable_object_slist(components);
    }
    g_list_free_full(sources, g_object_unref);
    if (delivered)
        fetch.reminders = std::move(reminders);
    return fetch;
}

// Runs work on a pool thread, and then on the owner's thread. If owner goes first, the watcher
// goes with it and then is not called, but a running job still goes on to its end; work must
// therefore not touch owner.
template <class T> void runOnWorker(QObject* owner, std::function<T()> work, std::function<void(T)> then)
{
    auto* watcher = new QFutureWatcher<T>(owner);
    // Connected before setFuture so that the signal of a job that finishes at once can't be
    // missed.
    QObject::connect(watcher, &QFutureWatcher<T>::finished, owner, [watcher, then = std::move(then)] {
        then(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

} // namespace

EdsReminderSource::EdsReminderSource(QObject* parent) : QObject(parent) {}

EdsReminderSource::~EdsReminderSource() = default;

QString EdsReminderSource::registryBusName()
{
    return QStringLiteral("org.gnome.evolution.dataserver.Sources5");
}

int EdsReminderSource::authorizationStatus()
{
    // A connection of our own each time: the shared one stays broken once it
    // failed, and the bus may have come up since.
    const QString name = QStringLiteral("tarno-eds-status");
    bool owned = false;
    {
        // By address: libdbus keeps the session address it read first.
        QDBusConnection bus =
            QDBusConnection::connectToBus(qEnvironmentVariable(kSessionBusVariable), name);
        if (bus.isConnected() && bus.interface())
            owned = bus.interface()->isServiceRegistered(registryBusName()).value();
    }
    // The block above has ended the local QDBusConnection; while a copy lived, the connection
    // would stay open after this call.
    QDBusConnection::disconnectFromBus(name);
    // Denied is not among the results: with 0 the sync service goes on to requestFullAccess, which
    // can bring the registry up.
    return owned ? 3 : 0;
}

void EdsReminderSource::requestFullAccess(QObject* context, AccessCallback done)
{
    auto report = platform::guarded(context, std::move(done));
    runOnWorker<AccessOutcome>(this, openRegistry,
                               [report](AccessOutcome outcome) { report(outcome.granted, outcome.error); });
}

void EdsReminderSource::fetchReminders(QObject* context, FetchCallback done)
{
    auto report = platform::guarded(context, std::move(done));
    runOnWorker<Fetch>(this, readAllLists, [report](Fetch fetch) { report(std::move(fetch)); });
}

} // namespace tarno::todo
