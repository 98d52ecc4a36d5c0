#include "todo/screens/TodoDrop.h"

#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

namespace tarno::todo {
namespace {

const QString quadrantType = QStringLiteral("QuadrantCell");
const QString columnType = QStringLiteral("KanbanColumnView");

struct PendingDrop
{
    QPointer<QObject> context;
    std::function<void()> work;
};

struct DragState
{
    int depth = 0;
    QList<PendingDrop> pending;
};

DragState& dragState()
{
    static DragState state;
    return state;
}

void runSoon(QObject* context, std::function<void()> work)
{
    QTimer::singleShot(0, context, std::move(work));
}

const AITodoItem* findActive(const AITodoStore& store, const QUuid& id)
{
    for (const AITodoItem& item : store.activeTodos()) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// Dropped text as the log shows it: whole when short (an id), else an
// excerpt with its length, since a drop may carry anything of the user's.
QString shown(const QString& text)
{
    if (text.size() <= 50)
        return text;
    return logExcerpt(text);
}

// A dropped file's text: at most a few kilobytes of a regular file, as
// UTF-8, or why it could not be read.
struct FileText
{
    std::optional<QString> text;
    QString error;
};

FileText readDroppedFile(const QString& path)
{
    // An id with any white space around it fits many times over.
    constexpr qint64 kMostRead = 4096;
    const QFileInfo info(path);
    if (!info.exists())
        return {std::nullopt, QStringLiteral("文件不存在")};
    // A pipe or a device would hold the drop up until something writes.
    if (!info.isFile())
        return {std::nullopt, QStringLiteral("不是普通文件")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    const QByteArray bytes = file.read(kMostRead);
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {std::nullopt, QStringLiteral("不是 UTF-8 文本")};
    return {text, {}};
}

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

void updateDroppedTodo(AITodoStore& store, const QUuid& id, AITodoPriority target)
{
    logLine(u"🔍", quadrantType, QStringLiteral("解析到的 todo ID: ") + idText(id));
    const AITodoItem* found = findActive(store, id);
    if (!found) {
        logLine(u"❌", quadrantType, QStringLiteral("未找到 ID 为 ") + idText(id) + QStringLiteral(" 的 todo"));
        logLine(u"📋", quadrantType,
                QStringLiteral("当前活跃 todos 数量: ") + QString::number(store.activeTodos().size()));
        QStringList ids;
        for (const AITodoItem& item : store.activeTodos())
            ids.append(QLatin1Char('"') + idText(item.id) + QLatin1Char('"'));
        logLine(u"📋", quadrantType,
                QStringLiteral("当前活跃 todos IDs: [") + ids.join(QStringLiteral(", ")) + QLatin1Char(']'));
        return;
    }
    const AITodoItem item = *found;
    logLine(u"✅", quadrantType,
            QStringLiteral("找到 todo: '") + item.title + QStringLiteral("'，当前优先级: ") + displayName(item.priority));
    if (item.priority == target) {
        logLine(u"ℹ️", quadrantType,
                QStringLiteral("Todo 优先级已经是 ") + displayName(target) + QStringLiteral("，无需更新"));
        return;
    }
    logLine(u"🔄", quadrantType,
            QStringLiteral("更新 todo '") + item.title + QStringLiteral("' 的优先级: ") + displayName(item.priority) +
                QStringLiteral(" -> ") + displayName(target));
    AITodoViewModel::updateTodoPriority(store, item, target);
    QPointer<AITodoStore> guard(&store);
    QTimer::singleShot(platform::TimeScale::scaled(100), &store, [guard, id] {
        if (!guard)
            return;
        const AITodoItem* after = findActive(*guard, id);
        if (!after)
            logLine(u"⚠️", quadrantType, QStringLiteral("更新后未找到 todo"));
        else
            logLine(u"✅", quadrantType, QStringLiteral("更新后的优先级: ") + displayName(after->priority));
    });
}

} // namespace

DropPayload DropPayload::from(const QMimeData& mime)
{
    DropPayload p;
    p.formats = mime.formats();
    for (const QString& format : std::as_const(p.formats)) {
        if (format.startsWith(QStringLiteral("text/")))
            p.data.append({format, mime.data(format)});
    }
    if (mime.hasUrls())
        p.urls = mime.urls();
    return p;
}

bool DropPayload::acceptable(const QMimeData& mime)
{
    const QStringList formats = mime.formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& f) { return f.startsWith(QStringLiteral("text/")); });
}

bool DropPayload::hasPlainText() const
{
    return formats.contains(QStringLiteral("text/plain"));
}

QString DropPayload::plainText() const
{
    for (const auto& [format, bytes] : data) {
        if (format == QStringLiteral("text/plain"))
            return QString::fromUtf8(bytes);
    }
    return {};
}

std::optional<QUuid> parseDropId(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

void handleQuadrantDrop(AITodoStore& store, AITodoPriority target, const DropPayload& payload)
{
    if (payload.formats.isEmpty()) {
        logLine(u"❌", quadrantType, QStringLiteral("没有提供者"));
        return;
    }
    logLine(u"📥", quadrantType, QStringLiteral("接收到拖拽，目标优先级: ") + displayName(target));
    // The object path: a plain text.
    if (payload.urls.isEmpty() && payload.hasPlainText()) {
        const QString s = payload.plainText();
        logLine(u"📦", quadrantType, QStringLiteral("通过 loadObject 接收到字符串: ") + shown(s));
        if (const auto id = parseDropId(s))
            updateDroppedTodo(store, *id, target);
        else
            logLine(u"❌", quadrantType, QStringLiteral("无法解析拖拽的 todo ID: ") + shown(s));
        return;
    }
    // The item path: URLs, else the bytes of a text format.
    std::optional<QString> s;
    // The file may hold anything of the user's: only an id is logged whole.
    bool fromFile = false;
    const auto fileShown = [](const QString& text) {
        return parseDropId(text) ? text : QStringLiteral("（%1 个字符）").arg(text.size());
    };
    QString description;
    if (!payload.urls.isEmpty()) {
        const QUrl url = payload.urls.first();
        logLine(u"📦", quadrantType, QStringLiteral("接收到拖拽数据，类型: URL"));
        description = redactedUrl(url.toString());
        logLine(u"📦", quadrantType, QStringLiteral("数据格式: URL, 路径: ") + description);
        if (url.isLocalFile()) {
            const FileText read = readDroppedFile(url.toLocalFile());
            if (read.text) {
                s = read.text->trimmed();
                fromFile = true;
                logLine(u"📦", quadrantType, QStringLiteral("从文件读取内容: ") + fileShown(*s));
            } else {
                logLine(u"❌", quadrantType, QStringLiteral("读取文件失败: ") + read.error);
                const QString c = url.fileName();
                if (parseDropId(c)) {
                    logLine(u"📦", quadrantType, QStringLiteral("使用路径组件: ") + c);
                    s = c;
                }
            }
        } else {
            s = url.toString();
        }
    } else {
        QByteArray bytes;
        bool found = false;
        for (const auto& [format, b] : payload.data) {
            if (format == QStringLiteral("text/plain;charset=utf-8")) {
                bytes = b;
                found = true;
                break;
            }
        }
        if (!found && !payload.data.isEmpty())
            bytes = payload.data.first().second;
        if (std::all_of(payload.data.begin(), payload.data.end(), [](const auto& d) { return d.second.isEmpty(); })) {
            // The drag offered text but handed over none of it.
            logLine(u"❌", quadrantType, QStringLiteral("加载拖拽数据失败: 无法加载拖拽数据"));
            return;
        }
        logLine(u"📦", quadrantType, QStringLiteral("接收到拖拽数据，类型: Data"));
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(bytes);
        if (!decoder.hasError())
            s = decoded;
        logLine(u"📦", quadrantType, QStringLiteral("数据格式: Data, 内容: ") + (s ? shown(*s) : QStringLiteral("nil")));
        description = QString::number(bytes.size()) + QStringLiteral(" bytes");
    }
    if (s) {
        if (const auto id = parseDropId(*s)) {
            updateDroppedTodo(store, *id, target);
            return;
        }
    }
    logLine(u"❌", quadrantType, QStringLiteral("无法解析拖拽的 todo ID"));
    logText(QStringLiteral("   原始数据: ") + description);
    logText(QStringLiteral("   解析到的字符串: ") + (!s ? QStringLiteral("nil") : fromFile ? fileShown(*s) : shown(*s)));
}

void handleColumnDrop(AITodoStore& store, const AITodoGroup& group, const DropPayload& payload)
{
    if (payload.formats.isEmpty() || !payload.hasPlainText())
        return;
    const QString s = payload.plainText();
    const auto id = parseDropId(s);
    if (!id) {
        logLine(u"❌", columnType, QStringLiteral("无效的 UUID: ") + shown(s));
        return;
    }
    if (!findActive(store, *id))
        return;
    store.moveTodoToGroup(*id, group.id);
    logLine(u"✅", columnType, QStringLiteral("已将事项移动到分组: ") + group.name);
}

void postDropWork(QObject* context, std::function<void()> work)
{
    DragState& state = dragState();
    if (state.depth > 0) {
        state.pending.append({context, std::move(work)});
        return;
    }
    runSoon(context, std::move(work));
}

void beginLocalDrag()
{
    ++dragState().depth;
}

void endLocalDrag()
{
    DragState& state = dragState();
    if (--state.depth > 0)
        return;
    const QList<PendingDrop> pending = std::exchange(state.pending, {});
    for (const PendingDrop& p : pending) {
        if (p.context)
            runSoon(p.context, p.work);
    }
}

} // namespace tarno::todo
