#include "todo/AITodoStore.h"

#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/IcuDates.h"
#include "preferences/InterfaceDates.h"

#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace tarno::todo {
namespace {

constexpr auto kAITodoStoreLogType = u"AITodoStore";

template <class List> qsizetype indexOfId(const List& list, const QUuid& id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id)
            return i;
    }
    return -1;
}

} // namespace

QString AITodoStore::storageKey()
{
    return QStringLiteral("aiTodoItems");
}

QString AITodoStore::archiveKey()
{
    return QStringLiteral("aiTodoArchivedItems");
}

QString AITodoStore::groupsKey()
{
    return QStringLiteral("aiTodoGroups");
}

AITodoStore::AITodoStore(platform::DefaultsStore& defaults, QObject* parent)
    : AITodoStore(defaults, {}, parent)
{
}

AITodoStore::AITodoStore(platform::DefaultsStore& defaults, Clock clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)),
      m_active(defaults, storageKey(), saveDelay, QStringLiteral("AITodoStore")),
      m_archived(defaults, archiveKey(), saveDelay, QStringLiteral("AITodoStore")),
      m_groups(defaults, groupsKey(), saveDelay, QStringLiteral("AITodoStore"))
{
    for (platform::RecordArrayStorage* storage : {&m_active.storage(), &m_archived.storage(), &m_groups.storage()}) {
        connect(storage, &platform::RecordArrayStorage::saved, this, [this, key = storage->key()](bool written) {
            if (written)
                Q_EMIT stored(key);
        });
    }
    load();
    QTimer::singleShot(0, this, [this] { autoArchiveTodos(); });
}

AITodoStore::~AITodoStore()
{
    flush();
}

AITodoStore& AITodoStore::shared()
{
    static AITodoStore* instance = new AITodoStore(platform::DefaultsStore::standard());
    return *instance;
}

QDateTime AITodoStore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void AITodoStore::load()
{
    m_active.load();
    m_archived.load();
    const auto groups = m_groups.load();
    if (groups.present)
        migrateLegacyGroups();
    ensureDefaultGroups();
}

bool AITodoStore::hasTodoWithReminderIdentifier(const QString& identifier) const
{
    const auto matches = [&identifier](const AITodoItem& item) {
        return item.reminderIdentifier && *item.reminderIdentifier == identifier;
    };
    return std::any_of(activeTodos().begin(), activeTodos().end(), matches) ||
           std::any_of(archivedTodos().begin(), archivedTodos().end(), matches);
}

void AITodoStore::addTodo(const AITodoItem& item)
{
    m_active.records().append(item);
    Q_EMIT activeTodosChanged();
    scheduleSave();
}

void AITodoStore::updateTodo(const AITodoItem& item)
{
    if (const qsizetype i = indexOfId(m_active.records(), item.id); i >= 0) {
        m_active.records()[i] = item;
        Q_EMIT activeTodosChanged();
    } else if (const qsizetype j = indexOfId(m_archived.records(), item.id); j >= 0) {
        m_archived.records()[j] = item;
        Q_EMIT archivedTodosChanged();
    } else {
        return;
    }
    scheduleSave();
}

void AITodoStore::updateTodos(const QList<AITodoItem>& items)
{
    bool changed = false;
    for (const AITodoItem& item : items) {
        if (const qsizetype i = indexOfId(m_active.records(), item.id); i >= 0) {
            m_active.records()[i] = item;
            changed = true;
        }
    }
    if (!changed)
        return;
    Q_EMIT activeTodosChanged();
    scheduleSave();
}

void AITodoStore::deleteTodo(const QUuid& id)
{
    const auto sameId = [&id](const AITodoItem& item) { return item.id == id; };
    if (m_active.records().removeIf(sameId) > 0)
        Q_EMIT activeTodosChanged();
    if (m_archived.records().removeIf(sameId) > 0)
        Q_EMIT archivedTodosChanged();
    scheduleSave();
}

void AITodoStore::completeTodo(const QUuid& id)
{
    const qsizetype i = indexOfId(activeTodos(), id);
    if (i < 0)
        return;
    AITodoItem item = activeTodos().at(i);
    const QDateTime at = now();
    item.status = AITodoStatus::completed;
    item.completedAt = at;
    item.updatedAt = at;
    updateTodo(item);
}

void AITodoStore::uncompleteTodo(const QUuid& id)
{
    const qsizetype i = indexOfId(activeTodos(), id);
    if (i < 0)
        return;
    AITodoItem item = activeTodos().at(i);
    item.status = AITodoStatus::pending;
    item.completedAt.reset();
    item.updatedAt = now();
    updateTodo(item);
}

void AITodoStore::archiveTodo(const QUuid& id)
{
    const qsizetype i = indexOfId(activeTodos(), id);
    if (i < 0)
        return;
    AITodoItem item = activeTodos().at(i);
    const QDateTime at = now();
    item.status = AITodoStatus::archived;
    item.archivedAt = at;
    item.updatedAt = at;
    m_active.records().removeIf([&id](const AITodoItem& t) { return t.id == id; });
    m_archived.records().append(item);
    Q_EMIT activeTodosChanged();
    Q_EMIT archivedTodosChanged();
    scheduleSave();
}

void AITodoStore::restoreTodo(const QUuid& id)
{
    const qsizetype i = indexOfId(archivedTodos(), id);
    if (i < 0)
        return;
    AITodoItem item = archivedTodos().at(i);
    item.status = AITodoStatus::pending;
    item.archivedAt.reset();
    item.updatedAt = now();
    m_archived.records().removeIf([&id](const AITodoItem& t) { return t.id == id; });
    m_active.records().append(item);
    Q_EMIT activeTodosChanged();
    Q_EMIT archivedTodosChanged();
    scheduleSave();
}

int AITodoStore::wholeDaysBetween(const QDateTime& from, const QDateTime& to)
{
    const QDateTime a = from.toLocalTime();
    const QDateTime b = to.toLocalTime();
    qint64 days = a.date().daysTo(b.date());
    // Calendar days keep the wall-clock time, so a day across a DST change
    // is 23 or 25 hours long.
    if (days > 0 && a.addDays(days) > b)
        --days;
    else if (days < 0 && a.addDays(days) < b)
        ++days;
    return static_cast<int>(days);
}

int AITodoStore::autoArchiveTodos()
{
    const QDateTime at = now();
    QList<QUuid> toArchive;
    for (const AITodoItem& item : activeTodos()) {
        if (item.status == AITodoStatus::pending &&
            wholeDaysBetween(item.createdAt, at) >= autoArchiveDaysThreshold)
            toArchive.append(item.id);
    }
    for (const AITodoItem& item : activeTodos()) {
        if (item.status == AITodoStatus::completed && item.completedAt &&
            wholeDaysBetween(*item.completedAt, at) >= autoArchiveCompletedDaysThreshold)
            toArchive.append(item.id);
    }
    if (toArchive.isEmpty())
        return 0;
    for (const QUuid& id : std::as_const(toArchive))
        archiveTodo(id);
    logLine(u"📦", kAITodoStoreLogType,
            QStringLiteral("自动归档了 ") + QString::number(toArchive.size()) + QStringLiteral(" 个 Todo"));
    return static_cast<int>(toArchive.size());
}

QList<AITodoItem> AITodoStore::nonArchivedTodos() const
{
    QList<AITodoItem> out;
    for (const AITodoItem& item : activeTodos()) {
        if (item.status == AITodoStatus::pending || item.status == AITodoStatus::completed)
            out.append(item);
    }
    return out;
}

QString AITodoStore::summaryDateText(const QDateTime& date)
{
    return icuDateText(date, preferences::interfaceLocaleId(), IcuStyle::medium, IcuStyle::shortStyle,
                       QTimeZone::systemTimeZoneId());
}

QString AITodoStore::todoSummaryForAI() const
{
    const QList<AITodoItem> items = nonArchivedTodos();
    if (items.isEmpty())
        return QStringLiteral("当前没有待办事项。");
    QString out = QStringLiteral("当前待办事项列表：\n\n");
    const IcuDateFormatter dates(preferences::interfaceLocaleId(), IcuStyle::medium, IcuStyle::shortStyle,
                                 QTimeZone::systemTimeZoneId());
    int number = 0;
    for (const AITodoItem& item : items) {
        out += QString::number(++number) + QStringLiteral(". [") + displayName(item.priority) +
               QStringLiteral("] ") + item.title;
        if (item.description && !item.description->isEmpty())
            out += QStringLiteral("\n   描述: ") + *item.description;
        if (item.dueDate)
            out += QStringLiteral("\n   截止时间: ") + dates.format(*item.dueDate);
        out += QStringLiteral("\n   状态: ") +
               (item.status == AITodoStatus::completed ? QStringLiteral("已完成") : QStringLiteral("待完成"));
        out += QStringLiteral("\n   ID: ") + platform::RecordCodec::encodeUuid(item.id);
        out += QStringLiteral("\n\n");
    }
    return out;
}

QList<AITodoGroup> AITodoStore::groupsForPriority(AITodoPriority priority) const
{
    QList<AITodoGroup> out;
    for (const AITodoGroup& group : groups()) {
        if (group.priority == priority)
            out.append(group);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const AITodoGroup& a, const AITodoGroup& b) { return a.order < b.order; });
    return out;
}

AITodoGroup AITodoStore::createGroup(const QString& name, AITodoPriority priority)
{
    const QList<AITodoGroup> existing = groupsForPriority(priority);
    qint64 order = 0;
    if (!existing.isEmpty()) {
        order = std::max_element(existing.begin(), existing.end(), [](const auto& a, const auto& b) {
                    return a.order < b.order;
                })->order + 1;
    }
    const AITodoGroup group{QUuid::createUuid(), name, priority, order, now(), false};
    m_groups.records().append(group);
    Q_EMIT groupsChanged();
    scheduleGroupsSave();
    return group;
}

void AITodoStore::deleteGroup(const AITodoGroup& group)
{
    if (group.isDefault) {
        logLine(u"⚠️", kAITodoStoreLogType, QStringLiteral("不允许删除默认看板"));
        return;
    }
    bool itemsChanged = false;
    if (const auto fallback = findDefaultGroup(group.priority)) {
        for (AITodoItem& item : m_active.records()) {
            if (item.groupId && *item.groupId == group.id) {
                item.groupId = fallback->id;
                itemsChanged = true;
            }
        }
    }
    m_groups.records().removeIf([&group](const AITodoGroup& g) { return g.id == group.id; });
    Q_EMIT groupsChanged();
    if (itemsChanged)
        Q_EMIT activeTodosChanged();
    scheduleGroupsSave();
    scheduleSave();
}

void AITodoStore::updateGroup(const AITodoGroup& group)
{
    const qsizetype i = indexOfId(groups(), group.id);
    if (i < 0)
        return;
    AITodoGroup value = group;
    if (groups().at(i).isDefault) {
        value.name = defaultGroupName();
        value.isDefault = true;
    }
    m_groups.records()[i] = value;
    Q_EMIT groupsChanged();
    scheduleGroupsSave();
}

AITodoGroup AITodoStore::newDefaultGroup(AITodoPriority priority) const
{
    return AITodoGroup{QUuid::createUuid(), defaultGroupName(), priority, 0, now(), true};
}

QList<AITodoGroup> AITodoStore::ensureDefaultGroup(AITodoPriority priority)
{
    if (const auto existing = findDefaultGroup(priority))
        return {*existing};
    const AITodoGroup group = newDefaultGroup(priority);
    m_groups.records().append(group);
    Q_EMIT groupsChanged();
    scheduleGroupsSave();
    return {group};
}

std::optional<AITodoGroup> AITodoStore::findDefaultGroup(AITodoPriority priority) const
{
    for (const AITodoGroup& group : groups()) {
        if (group.priority == priority && group.isDefault)
            return group;
    }
    return std::nullopt;
}

void AITodoStore::ensureDefaultGroups()
{
    for (AITodoPriority priority : allPriorities) {
        if (!findDefaultGroup(priority))
            ensureDefaultGroup(priority);
    }
}

QList<AITodoItem> AITodoStore::todosInGroup(const AITodoGroup& group) const
{
    QList<AITodoItem> out;
    for (const AITodoItem& item : activeTodos()) {
        if (item.priority == group.priority && item.groupId && *item.groupId == group.id)
            out.append(item);
    }
    return out;
}

void AITodoStore::moveTodoToGroup(const QUuid& id, const QUuid& groupId)
{
    const qsizetype i = indexOfId(activeTodos(), id);
    if (i < 0)
        return;
    AITodoItem item = activeTodos().at(i);
    item.groupId = groupId;
    item.updatedAt = now();
    updateTodo(item);
}

void AITodoStore::migrateLegacyGroups()
{
    for (AITodoPriority priority : allPriorities) {
        const QList<AITodoGroup>& all = groups();
        QList<AITodoGroup> ofPriority;
        for (const AITodoGroup& g : all) {
            if (g.priority == priority)
                ofPriority.append(g);
        }
        if (std::any_of(ofPriority.begin(), ofPriority.end(), [](const auto& g) { return g.isDefault; }))
            continue;
        if (ofPriority.isEmpty()) {
            ensureDefaultGroup(priority);
            continue;
        }
        const AITodoGroup& first = ofPriority.first();
        if (first.name == u"待办" || first.name == defaultGroupName()) {
            const qsizetype i = indexOfId(groups(), first.id);
            m_groups.records()[i].name = defaultGroupName();
            m_groups.records()[i].isDefault = true;
            Q_EMIT groupsChanged();
        } else {
            ensureDefaultGroup(priority);
        }
    }
    scheduleGroupsSave();
}

void AITodoStore::scheduleSave()
{
    m_active.scheduleSave();
    m_archived.scheduleSave();
}

void AITodoStore::scheduleGroupsSave()
{
    m_groups.scheduleSave();
}

void AITodoStore::flush()
{
    m_active.flush();
    m_archived.flush();
    m_groups.flush();
}

bool AITodoStore::isSavePending() const
{
    return const_cast<AITodoStore*>(this)->m_active.storage().isSavePending() ||
           const_cast<AITodoStore*>(this)->m_archived.storage().isSavePending() ||
           const_cast<AITodoStore*>(this)->m_groups.storage().isSavePending();
}

} // namespace tarno::todo
