#include "meeting/SpeakerDiarizationService.h"

#include "meeting/DiarizationServiceManager.h"
#include "platform/GuardedCallback.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUuid>

#include <unistd.h>

namespace tarno::meeting {
namespace {
constexpr auto kSpeakerDiarizationServiceType = u"SpeakerDiarization";
// The longest the exchange may go without progress.
constexpr std::chrono::milliseconds kTransferTimeout{300000};

Error clientError(DiarizationError code, const QString& message)
{
    return Error{static_cast<int>(code), message};
}
} // namespace

SpeakerDiarizationService::SpeakerDiarizationService(DiarizationServiceManager& manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_http(new platform::HttpClient(this))
    , m_listenerOwner(&SpeakerDiarizationService::procListenerOwner)
{
}

SpeakerDiarizationService& SpeakerDiarizationService::shared()
{
    static auto* instance = new SpeakerDiarizationService(DiarizationServiceManager::shared());
    return *instance;
}

QString SpeakerDiarizationService::apiEndpoint() const
{
    return m_manager.serviceUrl().toString();
}

QByteArray SpeakerDiarizationService::multipartBody(const QString& boundary, const QString& fileName,
                                                    const QByteArray& audio, std::optional<qint64> minSpeakers,
                                                    std::optional<qint64> maxSpeakers)
{
    const QByteArray b = boundary.toUtf8();
    QByteArray body;
    body.reserve(audio.size() + 512);
    body += "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += audio;
    body += "\r\n";
    const auto part = [&](const char* name, qint64 value) {
        body += "--" + b + "\r\n";
        body += QByteArray("Content-Disposition: form-data; name=\"") + name + "\"\r\n\r\n";
        body += QByteArray::number(value) + "\r\n";
    };
    if (minSpeakers)
        part("min_speakers", *minSpeakers);
    if (maxSpeakers)
        part("max_speakers", *maxSpeakers);
    body += "--" + b + "--\r\n";
    return body;
}

std::optional<uint> SpeakerDiarizationService::procListenerOwner(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray loopback = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QByteArray any = "00000000:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    table.readLine(); // the header
    while (!table.atEnd()) {
        const QList<QByteArray> columns = table.readLine().simplified().split(' ');
        // sl local remote st tx:rx tr:when retrnsmt uid ...
        if (columns.size() < 8 || columns[3] != "0A")
            continue;
        if (columns[1] == loopback || columns[1] == any) {
            bool ok = false;
            const uint uid = columns[7].toUInt(&ok);
            if (ok)
                return uid;
        }
    }
    return std::nullopt;
}

void SpeakerDiarizationService::performDiarization(const QString& audioFile, std::optional<qint64> minSpeakers,
                                                   std::optional<qint64> maxSpeakers, QObject* context, Done done)
{
    logLine(u"🎤", kSpeakerDiarizationServiceType, QStringLiteral("开始说话人分离: ") + QFileInfo(audioFile).fileName());
    const Done deliver = platform::guarded<const Result<QList<SpeakerSegment>>&>(context, std::move(done));
    QPointer<SpeakerDiarizationService> self(this);
    m_manager.ensureServiceRunning(this, [self, audioFile, minSpeakers, maxSpeakers, deliver](const Result<void>& up) {
        if (!self)
            return;
        if (!up) {
            // What the script printed stays in the log; the meeting says it in plain words.
            logLine(u"❌", kSpeakerDiarizationServiceType, QStringLiteral("服务未能启动: ") + up.error().message);
            deliver(Error{up.error().code, diarizationError::serviceNotStarted()});
            return;
        }
        self->send(audioFile, minSpeakers, maxSpeakers, deliver);
    });
}

void SpeakerDiarizationService::send(const QString& audioFile, std::optional<qint64> minSpeakers,
                                     std::optional<qint64> maxSpeakers, const Done& deliver)
{
    // Our meeting audio goes to no one else's listener.
    const quint16 port = m_manager.port();
    const std::optional<uint> owner = m_listenerOwner ? m_listenerOwner(port) : std::nullopt;
    if (!owner || *owner != ::getuid()) {
        logLine(u"❌", kSpeakerDiarizationServiceType,
                QStringLiteral("端口 ") + QString::number(port) +
                    (owner ? QStringLiteral(" 的监听进程不属于当前用户 (uid ") + QString::number(*owner) +
                                 QStringLiteral(")，不发送音频")
                           : QStringLiteral(" 无监听进程，不发送音频")));
        deliver(clientError(DiarizationError::serviceNotAvailable, diarizationError::serviceNotAvailable()));
        return;
    }
    // The form streams the file from disk: an hour of meeting audio is not
    // read into memory to be sent.
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto* file = new QFile(audioFile, form);
    if (!file->open(QIODevice::ReadOnly)) {
        deliver(clientError(DiarizationError::platform, file->errorString()));
        delete form;
        return;
    }
    const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    form->setBoundary(boundary.toUtf8());
    QHttpPart audio;
    audio.setRawHeader("Content-Disposition",
                       "form-data; name=\"file\"; filename=\"" + QFileInfo(audioFile).fileName().toUtf8() + '"');
    audio.setRawHeader("Content-Type", "audio/wav");
    audio.setBodyDevice(file);
    form->append(audio);
    const auto count = [form](const char* name, std::optional<qint64> value) {
        if (!value)
            return;
        QHttpPart part;
        part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + '"');
        part.setBody(QByteArray::number(*value));
        form->append(part);
    };
    count("min_speakers", minSpeakers);
    count("max_speakers", maxSpeakers);
    platform::HttpCall call;
    call.method = QByteArrayLiteral("POST");
    call.url = QUrl(apiEndpoint() + QStringLiteral("/api/v1/diarization"));
    call.headers.append({QByteArrayLiteral("Content-Type"), "multipart/form-data; boundary=" + boundary.toUtf8()});
    call.form = form;
    call.idleTimeout = kTransferTimeout;
    call.maxRedirects = 0;
    logLine(u"🎤", kSpeakerDiarizationServiceType, u"发送请求到服务...");
    m_manager.beginRequest();
    QPointer<DiarizationServiceManager> manager(&m_manager);
    m_http->start(call, this, [manager, deliver](platform::HttpResult result) {
        if (manager)
            manager->endRequest();
        if (!result.httpReply) {
            if (result.error == QNetworkReply::NoError) {
                deliver(clientError(DiarizationError::invalidResponse, diarizationError::invalidResponse()));
                return;
            }
            logLine(u"❌", kSpeakerDiarizationServiceType, QStringLiteral("请求失败: ") + result.errorText);
            const bool timedOut = result.error == QNetworkReply::TimeoutError ||
                                  result.error == QNetworkReply::OperationCanceledError;
            deliver(clientError(DiarizationError::platform, timedOut ? diarizationError::timedOut()
                                                                     : diarizationError::connectionLost()));
            return;
        }
        logLine(u"🎤", kSpeakerDiarizationServiceType, QStringLiteral("收到响应，状态码: ") + QString::number(result.status));
        if (result.status != 200) {
            const QString text = result.bodyText().value_or(QStringLiteral("未知错误"));
            logLine(u"❌", kSpeakerDiarizationServiceType, QStringLiteral("请求失败: ") + text);
            deliver(clientError(DiarizationError::requestFailed, diarizationError::requestFailed(result.status, text)));
            return;
        }
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(result.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            deliver(clientError(DiarizationError::platform, QStringLiteral("无法解析响应: ") +
                                                                (parseError.error != QJsonParseError::NoError
                                                                     ? parseError.errorString()
                                                                     : QStringLiteral("不是 JSON 对象"))));
            return;
        }
        const std::optional<DiarizationResponse> response = DiarizationResponse::fromJson(doc.object());
        if (!response) {
            deliver(clientError(DiarizationError::platform, QStringLiteral("无法解析响应: 缺少字段或类型不符")));
            return;
        }
        if (!response->success) {
            deliver(clientError(DiarizationError::processingFailed,
                                diarizationError::processingFailed(QStringLiteral("说话人分离处理失败"))));
            return;
        }
        logLine(u"✅", kSpeakerDiarizationServiceType,
                QStringLiteral("说话人分离完成，识别到 ") + QString::number(response->speakerCount) +
                    QStringLiteral(" 个说话人，共 ") + QString::number(response->totalSegments) +
                    QStringLiteral(" 个片段"));
        deliver(response->segments);
    });
}

} // namespace tarno::meeting
