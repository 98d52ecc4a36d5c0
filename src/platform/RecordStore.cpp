#include "platform/RecordStore.h"

#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"

#include <QCoreApplication>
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
    : QObject(parent), m_defaults(defaults), m_key(std::move(key)), m_debounce(debounce),
      m_logType(std::move(logType))
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { saveNow(); });
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            flush();
            m_defaults.flush();
        });
    }
}

RecordArrayStorage::~RecordArrayStorage()
{
    flush();
}

QByteArray RecordArrayStorage::encodeArray(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

RecordArrayStorage::LoadReport RecordArrayStorage::load(const Decoder& decode)
{
    LoadReport report;
    if (!m_defaults.contains(m_key))
        return report;
    report.present = true;

    const std::optional<QByteArray> bytes = m_defaults.bytesValue(m_key);
    if (!bytes) {
        // Only text can be kept byte for byte; other types are not ours.
        if (const auto text = m_defaults.stringValue(m_key)) {
            keepAside(m_defaults, m_key, text->toUtf8(), m_logType, QStringLiteral("不是数据值"));
            report.keptAside = true;
        } else {
            logLine(u"⚠️", m_logType,
                    QStringLiteral("存储的 ") + m_key + QStringLiteral(" 不是数据值，已忽略"));
        }
        return report;
    }

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        keepAside(m_defaults, m_key, *bytes, m_logType, QStringLiteral("无法解析"));
        report.keptAside = true;
        return report;
    }
    for (const QJsonValue& item : doc.array()) {
        if (item.isObject() && decode(item.toObject()))
            ++report.loaded;
        else
            ++report.rejected;
    }
    if (report.rejected > 0) {
        keepAside(m_defaults, m_key, *bytes, m_logType,
                  QString::number(report.rejected) + QStringLiteral(" 条记录无法读取"));
        report.keptAside = true;
    }
    return report;
}

void RecordArrayStorage::keepAside(DefaultsStore& defaults, const QString& key, const QByteArray& raw,
                                   QStringView logType, const QString& why)
{
    const QString aside = unreadableKeyFor(key);
    defaults.setBytes(aside, raw);
    logLine(u"⚠️", logType, QStringLiteral("存储的 ") + key + QStringLiteral(" ") + why +
                               QStringLiteral("，原值已保存到 ") + aside);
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

bool RecordArrayStorage::saveNow()
{
    m_pending = false;
    m_timer->stop();
    if (!m_encoder)
        return false;
    const std::optional<QByteArray> bytes = m_encoder();
    if (!bytes)
        return false;
    m_defaults.setBytes(m_key, *bytes);
    return true;
}

void RecordArrayStorage::flush()
{
    if (m_pending)
        saveNow();
}

} // namespace tarno::platform
