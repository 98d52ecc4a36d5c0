/*
 * Keeps the settings as one JSON object in memory, loaded at construction and saved whole through
 * the file's shared AtomicFileWriter. Setters end in put, which, like remove, changes the object
 * under m_lock, counts the change, schedules a write and emits changed. The write is a queued
 * call, so a burst of changes becomes one snapshot; flush submits directly and waits. The typed
 * getters read a copy through raw and return nothing when the stored type does not fit, whereas
 * plainBool converts.
 */
#include "platform/DefaultsStore.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

#include <cmath>
#include <limits>

namespace tarno::platform {
namespace {

constexpr auto kDefaultsStoreType = u"DefaultsStore";
// Byte values are written as {"@data": "<base64>"}.
const QString kDataTag = QStringLiteral("@data");

bool isData(const QJsonValue& v)
{
    // Exactly one member is required, so an object that merely contains the tag among others is
    // not taken for bytes.
    return v.isObject() && v.toObject().size() == 1 && v.toObject().value(kDataTag).isString();
}

bool wholeAndInRange(double d)
{
    // Up to 2^53 either way each whole number has its own double; above that neighbours merge,
    // 2^53 + 1 being the first to be lost.
    return std::isfinite(d) && std::trunc(d) == d && d >= -9007199254740992.0 && d <= 9007199254740992.0;
}

} // namespace

// For /a/defaults.json the records folder becomes /a/Records. filePath is copied rather than moved
// because both arguments need it.
DefaultsStore::DefaultsStore(QString filePath, QObject* parent)
    : DefaultsStore(filePath, QFileInfo(filePath).absolutePath() + QStringLiteral("/Records"), parent)
{
}

// The initialiser of m_writer reads m_path, so m_path has to be declared before it in the class.
DefaultsStore::DefaultsStore(QString filePath, QString recordsDirectory, QObject* parent)
    : QObject(parent), m_path(std::move(filePath)), m_recordsDirectory(std::move(recordsDirectory)),
      m_writer(AtomicFileWriter::forPath(m_path, QStringView(kDefaultsStoreType).toString()))
{
    load();
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
}

DefaultsStore::~DefaultsStore()
{
    flush();
}

QString DefaultsStore::standardFilePath()
{
    return AppPaths::configDir() + QStringLiteral("/defaults.json");
}

QString DefaultsStore::standardRecordsDirectory()
{
    return AppPaths::applicationSupport() + QStringLiteral("/tarno/Records");
}

DefaultsStore& DefaultsStore::standard()
{
    // Never deleted, so its destructor does not save. The last save comes from the aboutToQuit
    // connection, which is made only if the application object exists at the first call here.
    static DefaultsStore* store = new DefaultsStore(standardFilePath(), standardRecordsDirectory());
    return *store;
}

void DefaultsStore::load()
{
    // Another store of this process may still be writing the file.
    m_writer->wait();
    QFile file(m_path);
    // No file yet means starting with no values, without a log line.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(u"❌", kDefaultsStoreType, QStringLiteral("无法读取设置文件: ") + m_path);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON with something other than an object at the top is treated like a parse error, and
    // so is an empty file.
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        m_values = doc.object();
        return;
    }
    // Never drop what the user had: keep the unreadable file under a new name.
    const QString aside =
        m_path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(m_path, aside))
        logLine(u"⚠️", kDefaultsStoreType, QStringLiteral("设置文件无法解析，已另存为 ") + aside + QStringLiteral("，使用默认设置启动"));
    else
        logLine(u"❌", kDefaultsStoreType, QStringLiteral("设置文件无法解析，也无法另存: ") + m_path);
}

bool DefaultsStore::contains(const QString& key) const
{
    QReadLocker lock(&m_lock);
    return m_values.contains(key);
}

QStringList DefaultsStore::keys() const
{
    QReadLocker lock(&m_lock);
    return m_values.keys();
}

// Hands out a copy, so callers inspect the value without the lock. A key stored as null gives a
// null value, while a missing key gives none.
std::optional<QJsonValue> DefaultsStore::raw(const QString& key) const
{
    QReadLocker lock(&m_lock);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<bool> DefaultsStore::boolValue(const QString& key) const
{
    const auto v = raw(key);
    if (!v || !v->isBool())
        return std::nullopt;
    return v->toBool();
}

std::optional<qint64> DefaultsStore::integerValue(const QString& key) const
{
    const auto v = raw(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    // A number held as an integer comes out exactly; through a double, 9007199254740993 would turn
    // into 9007199254740992. Other numbers must be whole and in range, so 5.5 gives none.
    const QVariant var = v->toVariant();
    if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
        return var.toLongLong();
    const double d = v->toDouble();
    if (!wholeAndInRange(d))
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> DefaultsStore::doubleValue(const QString& key) const
{
    const auto v = raw(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    return v->toDouble();
}

std::optional<float> DefaultsStore::floatValue(const QString& key) const
{
    const auto d = doubleValue(key);
    if (!d)
        return std::nullopt;
    // NaN does not equal itself, so the comparison below would refuse it.
    if (std::isnan(*d))
        return std::numeric_limits<float>::quiet_NaN();
    const auto f = static_cast<float>(*d);
    // Only a number that a float holds exactly is accepted: 0.5 passes, but 0.1 typed into the
    // file does not, since the nearest float widens to a different double.
    if (static_cast<double>(f) != *d)
        return std::nullopt;
    return f;
}

std::optional<QString> DefaultsStore::stringValue(const QString& key) const
{
    const auto v = raw(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

std::optional<QByteArray> DefaultsStore::bytesValue(const QString& key) const
{
    const auto v = raw(key);
    if (!v || !isData(*v))
        return std::nullopt;
    return QByteArray::fromBase64(v->toObject().value(kDataTag).toString().toLatin1());
}

std::optional<QStringList> DefaultsStore::stringListValue(const QString& key) const
{
    const auto v = raw(key);
    if (!v || !v->isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : v->toArray()) {
        // One item of another type refuses the whole list instead of returning part of it.
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

// The lenient reading: a missing key is false, any number but zero is true, and " Yes " counts as
// true while "on" does not.
bool DefaultsStore::plainBool(const QString& key) const
{
    const auto v = raw(key);
    if (!v)
        return false;
    if (v->isBool())
        return v->toBool();
    if (v->isDouble())
        return v->toDouble() != 0.0;
    if (v->isString()) {
        const QString s = v->toString().trimmed().toLower();
        return s == u"true" || s == u"yes" || s == u"1";
    }
    return false;
}

void DefaultsStore::setBool(const QString& key, bool value) { put(key, QJsonValue(value)); }
void DefaultsStore::setInteger(const QString& key, qint64 value) { put(key, QJsonValue(value)); }
void DefaultsStore::setDouble(const QString& key, double value) { put(key, QJsonValue(value)); }
// Widening a float to a double is exact, so floatValue gets the same number back.
void DefaultsStore::setFloat(const QString& key, float value) { put(key, QJsonValue(static_cast<double>(value))); }
void DefaultsStore::setString(const QString& key, const QString& value) { put(key, QJsonValue(value)); }

void DefaultsStore::setBytes(const QString& key, const QByteArray& value)
{
    // The bytes 1 and 2 are stored as {"@data": "AQI="}.
    put(key, QJsonObject{{kDataTag, QString::fromLatin1(value.toBase64())}});
}

void DefaultsStore::setStringList(const QString& key, const QStringList& value)
{
    put(key, QJsonArray::fromStringList(value));
}

void DefaultsStore::remove(const QString& key)
{
    {
        QWriteLocker lock(&m_lock);
        m_values.remove(key);
        // Counted, and signalled below, even when the key was not there.
        ++m_changes;
    }
    scheduleWrite();
    Q_EMIT changed(key);
}

void DefaultsStore::put(const QString& key, const QJsonValue& value)
{
    {
        // The lock ends with this block, before changed is emitted: a directly connected slot that
        // reads the store would otherwise block on the lock its own thread holds.
        QWriteLocker lock(&m_lock);
        m_values.insert(key, value);
        ++m_changes;
    }
    scheduleWrite();
    Q_EMIT changed(key);
}

void DefaultsStore::scheduleWrite()
{
    // A queued call already on its way will take its snapshot when it runs, so it covers this
    // change too.
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { submitWrite(); }, Qt::QueuedConnection);
}

void DefaultsStore::submitWrite()
{
    // Cleared before the snapshot is taken, so a change made after it schedules another write.
    m_writeScheduled = false;
    QJsonObject snapshot;
    {
        QReadLocker lock(&m_lock);
        // Nothing changed since the last snapshot, as when flush has run before the queued call
        // arrives.
        if (m_changes == m_submitted)
            return;
        m_submitted = m_changes;
        // Shares the values; the writer's thread turns them into text.
        snapshot = m_values;
    }
    // The snapshot is a value of its own: later puts change m_values and leave it as it was.
    m_writer->submit([snapshot = std::move(snapshot)] {
        return std::optional<QByteArray>(QJsonDocument(snapshot).toJson(QJsonDocument::Indented));
    });
}

bool DefaultsStore::flush()
{
    // Does not wait for the event loop. With nothing new to submit, the writer's flush still waits
    // for earlier snapshots and retries a failed one.
    submitWrite();
    return m_writer->flush();
}

} // namespace tarno::platform
