#include "video/VideoTypes.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace tarno::video {

AppState AppState::singleVideo(QUrl url)
{
    AppState state;
    state.m_case = Case::singleVideo;
    state.m_urls = {std::move(url)};
    return state;
}

AppState AppState::multipleVideos(QList<QUrl> urls)
{
    AppState state;
    state.m_case = Case::multipleVideos;
    state.m_urls = std::move(urls);
    return state;
}

DownloadState DownloadState::fetchingInfo()
{
    DownloadState state;
    state.m_case = Case::fetchingInfo;
    return state;
}

DownloadState DownloadState::downloading(double fraction)
{
    DownloadState state;
    state.m_case = Case::downloading;
    state.m_fraction = fraction;
    return state;
}

DownloadState DownloadState::completed(QUrl file)
{
    DownloadState state;
    state.m_case = Case::completed;
    state.m_file = std::move(file);
    return state;
}

DownloadState DownloadState::failed(Error error)
{
    DownloadState state;
    state.m_case = Case::failed;
    state.m_error = std::move(error);
    return state;
}

VideoProcessingState VideoProcessingState::processing()
{
    VideoProcessingState state;
    state.m_case = Case::processing;
    return state;
}

VideoProcessingState VideoProcessingState::completed()
{
    VideoProcessingState state;
    state.m_case = Case::completed;
    return state;
}

VideoProcessingState VideoProcessingState::failed(Error error)
{
    VideoProcessingState state;
    state.m_case = Case::failed;
    state.m_error = std::move(error);
    return state;
}

QString SceneChangePoint::formattedTime() const
{
    const auto s = static_cast<qint64>(timestamp);
    if (s < 60)
        return QString::asprintf("%.1f", timestamp) + QStringLiteral(u"秒");
    return QString::asprintf("%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

namespace {

// A JSON value as compact text.
QByteArray jsonText(const QJsonValue& value)
{
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

bool isInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0;
}

} // namespace

QByteArray SceneChangePoint::toJson() const
{
    QByteArray out = "{\"id\":";
    out += jsonText(id.toString(QUuid::WithoutBraces).toUpper());
    out += ",\"timestamp\":" + jsonText(timestamp);
    out += ",\"frameNumber\":" + jsonText(QJsonValue(frameNumber));
    out += ",\"changeIntensity\":" + jsonText(changeIntensity);
    out += ",\"description\":" + jsonText(description);
    out += '}';
    return out;
}

std::optional<SceneChangePoint> SceneChangePoint::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
    const QJsonValue frame = object.value(QStringLiteral("frameNumber"));
    const QJsonValue intensity = object.value(QStringLiteral("changeIntensity"));
    const QJsonValue description = object.value(QStringLiteral("description"));
    if (!id.isString() || !timestamp.isDouble() || !isInteger(frame) || !intensity.isDouble() ||
        !description.isString())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.toString());
    if (uuid.isNull())
        return std::nullopt;
    SceneChangePoint point;
    point.id = uuid;
    point.timestamp = timestamp.toDouble();
    point.frameNumber = static_cast<qint64>(frame.toDouble());
    point.changeIntensity = intensity.toDouble();
    point.description = description.toString();
    return point;
}

QByteArray SceneChangePoint::listToJson(const QList<SceneChangePoint>& points)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (i > 0)
            out += ',';
        out += points[i].toJson();
    }
    out += ']';
    return out;
}

std::optional<QList<SceneChangePoint>> SceneChangePoint::listFromJson(const QJsonArray& array)
{
    QList<SceneChangePoint> points;
    for (const QJsonValue& value : array) {
        auto point = value.isObject() ? fromJson(value.toObject()) : std::nullopt;
        if (!point)
            return std::nullopt;
        points.append(std::move(*point));
    }
    return points;
}

QString VideoInfo::formattedDuration() const
{
    const auto s = static_cast<long long>(duration);
    const long long minutes = s % 3600 / 60;
    const long long seconds = s % 60;
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", minutes, seconds);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, minutes, seconds);
}

QString VideoInfo::resolutionText() const
{
    return QString::number(static_cast<long long>(resolution.width())) + QChar(0x00D7) +
           QString::number(static_cast<long long>(resolution.height()));
}

} // namespace tarno::video
