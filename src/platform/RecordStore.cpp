#include "platform/RecordStore.h"

#include "platform/AtomicFileWriter.h"
#include "platform/DefaultsStore.h"
#include "platform/JsonNumberTexts.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QVariant>

#include <cmath>

namespace tarno::platform {
namespace {

// Beyond this many seconds a date no longer fits QDateTime's milliseconds.
constexpr double kMaxDateSeconds = 1e13;

bool wholeNumberIn64Bits(double d)
{
    return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

bool isCanonicalUuidText(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

double RecordCodec::encodeDate(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceEpoch * 1000) / 1000.0;
}

std::optional<QDateTime> RecordCodec::decodeDate(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds)
        return std::nullopt;
    const qint64 ms = std::llround(seconds * 1000.0) + kReferenceEpoch * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString RecordCodec::encodeUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> RecordCodec::decodeUuid(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (!isCanonicalUuidText(text))
        return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<QString> RecordCodec::stringField(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> RecordCodec::integerField(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
        return var.toLongLong();
    const double d = v.toDouble();
    if (!wholeNumberIn64Bits(d))
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> RecordCodec::numberField(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> RecordCodec::boolField(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QDateTime> RecordCodec::dateField(const QJsonObject& object, const QString& key)
{
    return decodeDate(object.value(key));
}

std::optional<QUuid> RecordCodec::uuidField(const QJsonObject& object, const QString& key)
{
    return decodeUuid(object.value(key));
}

bool RecordCodec::isAbsent(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    return v.isUndefined() || v.isNull();
}

RecordArrayStorage::RecordArrayStorage(DefaultsStore& defaults, QString key,
                                       std::chrono::milliseconds debounce, QString logType, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_key(std::move(key)),
      m_path(defaults.recordsDirectory() + u'/' + fileNameFor(m_key)),
      m_unreadablePath(defaults.recordsDirectory() + u'/' + unreadableFileNameFor(m_key)),
      m_debounce(debounce), m_logType(std::move(logType)),
      m_writer(AtomicFileWriter::forPath(m_path, m_logType)),
      m_inFlight(std::make_shared<std::atomic<int>>(0))
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { saveNow(); });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    // A list that could not move leaves the defaults once its file holds a
    // newer snapshot.
    connect(this, &RecordArrayStorage::saved, this, [this](bool written) {
        if (written && m_unmoved) {
            m_unmoved.reset();
            m_defaults.remove(m_key);
        }
    });
}

RecordArrayStorage::~RecordArrayStorage()
{
    flush();
}

QByteArray RecordArrayStorage::encodeArray(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

bool RecordArrayStorage::migrate(LoadReport* report)
{
    m_unmoved.reset();
    const QString asideKey = unreadableKeyFor(m_key);
    const auto writeAside = [this](const QByteArray& raw) {
        return AtomicFileWriter::forPath(m_unreadablePath, m_logType)->writeNow(raw);
    };
    QStringList moved;
    bool failed = false;
    bool textAside = false;

    // The older copy aside first: what the list itself holds may replace it.
    if (m_defaults.contains(asideKey)) {
        std::optional<QByteArray> raw = m_defaults.bytesValue(asideKey);
        if (!raw) {
            if (const auto text = m_defaults.stringValue(asideKey))
                raw = text->toUtf8();
        }
        if (raw && writeAside(*raw))
            moved.append(asideKey);
        else if (raw)
            failed = true;
    }
    if (m_defaults.contains(m_key)) {
        if (const auto bytes = m_defaults.bytesValue(m_key)) {
            if (m_writer->writeNow(*bytes)) {
                moved.append(m_key);
            } else {
                failed = true;
                m_unmoved = *bytes;
            }
        } else if (const auto text = m_defaults.stringValue(m_key)) {
            // Only text can be kept byte for byte; other types are not ours.
            if (writeAside(text->toUtf8())) {
                moved.append(m_key);
                textAside = true;
            } else {
                failed = true;
            }
        } else {
            logLine(u"⚠️", m_logType,
                    QStringLiteral("存储的 ") + m_key + QStringLiteral(" 不是数据值，已忽略"));
        }
    }
    if (failed) {
        // What did not move stays in the defaults; the next start tries again.
        logLine(u"❌", m_logType, QStringLiteral("无法把 ") + m_key + QStringLiteral(" 移到 ") + m_path);
    }
    if (moved.isEmpty())
        return false;
    // The files are synced: only now may the defaults forget the values.
    for (const QString& key : std::as_const(moved))
        m_defaults.remove(key);
    m_defaults.flush();
    logLine(u"ℹ️", m_logType,
            QStringLiteral("已将 ") + m_key + QStringLiteral(" 从设置文件移到 ") + m_path);
    if (textAside) {
        logLine(u"⚠️", m_logType,
                QStringLiteral("存储的 ") + m_key + QStringLiteral(" 不是数据值，原值已保存到 ") +
                    unreadableFileNameFor(m_key));
    }
    if (report) {
        report->migrated = true;
        report->keptAside = report->keptAside || textAside;
    }
    return true;
}

RecordArrayStorage::StoredText RecordArrayStorage::read() const
{
    m_writer->wait();
    StoredText stored;
    QFile file(m_path);
    if (!file.exists()) {
        if (m_unmoved) {
            stored.present = true;
            stored.bytes = *m_unmoved;
        }
        return stored;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(u"❌", m_logType, QStringLiteral("无法读取 ") + m_path);
        return stored;
    }
    stored.present = true;
    stored.bytes = file.readAll();
    return stored;
}

void RecordArrayStorage::keepAside(const QByteArray& raw, const QString& why) const
{
    const QString name = unreadableFileNameFor(m_key);
    if (!AtomicFileWriter::forPath(m_unreadablePath, m_logType)->writeNow(raw)) {
        logLine(u"❌", m_logType,
                QStringLiteral("存储的 ") + m_key + QStringLiteral(" ") + why +
                    QStringLiteral("，也无法保存到 ") + name);
        return;
    }
    logLine(u"⚠️", m_logType,
            QStringLiteral("存储的 ") + m_key + QStringLiteral(" ") + why +
                QStringLiteral("，原值已保存到 ") + name);
}

bool RecordArrayStorage::decodeArray(const QByteArray& bytes, const Decoder& decode, LoadReport& report)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return decodeEachElement(
            bytes, [&decode](const QJsonValue& item, const QByteArray&) { return item.isObject() && decode(item.toObject()); },
            report);
    }
    for (const QJsonValue& item : doc.array()) {
        if (item.isObject() && decode(item.toObject()))
            ++report.loaded;
        else
            ++report.rejected;
    }
    return true;
}

bool RecordArrayStorage::decodeEachElement(const QByteArray& bytes, const ElementReader& read, LoadReport& report,
                                           const std::function<void(qsizetype)>& expect)
{
    const std::optional<JsonNumberTexts::Elements> elements = JsonNumberTexts::splitArray(bytes);
    if (!elements)
        return false;
    if (expect)
        expect(elements->texts.size());
    for (const QByteArrayView text : elements->texts) {
        const QByteArray one = QByteArrayLiteral("[") + text.toByteArray() + QByteArrayLiteral("]");
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(one, &error);
        if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1 &&
            read(doc.array().at(0), one))
            ++report.loaded;
        else
            ++report.rejected;
    }
    // Text after the list, or a list cut short, goes aside with the rest.
    if (!elements->whole)
        ++report.rejected;
    return true;
}

RecordArrayStorage::LoadReport RecordArrayStorage::load(const Decoder& decode)
{
    LoadReport report;
    migrate(&report);
    const StoredText stored = read();
    if (!stored.present)
        return report;
    report.present = true;
    if (!decodeArray(stored.bytes, decode, report)) {
        keepAside(stored.bytes, QStringLiteral("无法解析"));
        report.keptAside = true;
    } else if (report.rejected > 0) {
        keepAside(stored.bytes, QString::number(report.rejected) + QStringLiteral(" 条记录无法读取"));
        report.keptAside = true;
    }
    return report;
}

void RecordArrayStorage::scheduleSave()
{
    if (m_debounce.count() <= 0) {
        saveNow();
        return;
    }
    m_pending = true;
    m_timer->start(TimeScale::scaled(m_debounce));
}

void RecordArrayStorage::saveNow()
{
    m_pending = false;
    m_timer->stop();
    if (m_snapshotter)
        submit(m_snapshotter());
}

void RecordArrayStorage::submit(Snapshot snapshot)
{
    ++*m_inFlight;
    // The destructor waits for the writer, so this object outlives the call.
    m_writer->submit(std::move(snapshot), [this, inFlight = m_inFlight](AtomicFileWriter::Outcome outcome) {
        --*inFlight;
        const bool written = outcome == AtomicFileWriter::Outcome::written;
        QMetaObject::invokeMethod(
            this, [this, written] { Q_EMIT saved(written); }, Qt::QueuedConnection);
    });
}

int RecordArrayStorage::writesInFlight() const
{
    return m_inFlight->load();
}

bool RecordArrayStorage::flush()
{
    if (m_pending)
        saveNow();
    return m_writer->flush();
}

} // namespace tarno::platform
