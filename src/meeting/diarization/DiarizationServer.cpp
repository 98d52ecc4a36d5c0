/*
 * Answers HTTP requests for speaker separation, one request per connection. Each accepted socket
 * owns a Connection whose state moves from head to body to answered: readMore passes incoming
 * bytes to takeHead, then takeBody, and finishBody checks the form and starts the job. The audio
 * goes through the multipart reader into a temporary file, and a pool thread gets that file's
 * path, the speaker bounds, the model pointer and a shared cancel flag. The result returns through
 * a future watcher to deliver, which sends it as JSON.
 */
#include "meeting/diarization/DiarizationServer.h"

#include "meeting/diarization/Diarizer.h"
#include "meeting/diarization/MultipartReader.h"
#include "meeting/diarization/SpeakerEmbeddingModel.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtConcurrent>

#include <atomic>
#include <cmath>

namespace tarno::meeting::diarization {
namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;
// A WAV file cannot be larger than 4 GiB; the form adds a little.
constexpr qint64 kMaxBody = (qint64(4) << 30) + 64 * 1024;
constexpr qsizetype kReadChunk = 256 * 1024;

// Returns seconds, rounded to three decimals: 1.23456 becomes 1234.56, rounds to 1235 and comes
// back as 1.235.
double milliseconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Internal Server Error";
    }
}

// A speaker count sent as a form field: a whole number of at least 1.
std::optional<int> speakerCount(const QByteArray& text, QString* error, const QString& name)
{
    bool ok = false;
    // Parsed as 64 bits, so 3000000000 gets the range message below and not the one for text that
    // is no integer, such as "2.5" or an empty field.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok) {
        *error = name + QStringLiteral(" 必须是整数 (收到 \"") + QString::fromUtf8(text.left(40)) +
                 QStringLiteral("\")");
        return std::nullopt;
    }
    if (value < 1 || value > 100) {
        *error = name + QStringLiteral(" 必须在 1 到 100 之间 (收到 ") + QString::number(value) +
                 QStringLiteral(")");
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// One client connection: a request, its answer, then the connection closes.
class Connection final : public QObject
{
public:
    Connection(QTcpSocket* socket, DiarizationServer& server)
        : QObject(socket), m_socket(socket), m_server(server)
    {
        // An upload faster than the disk must not pile up in memory.
        socket->setReadBufferSize(4 * kReadChunk);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        // The socket is this object's parent, so deleting it also deletes the connection, its
        // upload and its watcher. The deletion is deferred because the signal can arrive while a
        // method of this object is still running.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            m_cancelled->store(true);
            m_socket->deleteLater();
        });
    }
    ~Connection() override { m_cancelled->store(true); }

private:
    enum class State
    {
        head,
        body,
        answered,
    };

    void readMore()
    {
        // The state is tested again for each chunk, since takeHead or takeBody may have answered.
        // Bytes that come after the answer stay unread.
        while (m_socket->bytesAvailable() > 0 && m_state != State::answered) {
            const QByteArray data = m_socket->read(kReadChunk);
            if (m_state == State::head)
                takeHead(data);
            else
                takeBody(data);
        }
    }

    void takeHead(const QByteArray& data)
    {
        // The head may arrive in several pieces, so it is collected until the blank line shows up,
        // and the search runs over everything received so far.
        m_head.append(data);
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > kMaxRequestHead)
                answer(431, "请求头过长");
            return;
        }
        // Whatever follows the four bytes of the blank line already belongs to the body and is
        // handed to takeBody at the end.
        const QByteArray rest = m_head.mid(end + 4);
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // below removes.
        const QList<QByteArray> lines = m_head.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            answer(400, "无效的 HTTP 请求行");
            return;
        }
        QHash<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Names are stored in lower case because HTTP header names ignore case; the lookups
            // below rely on it. Lines without a name before the colon are skipped.
            if (colon > 0)
                headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const QByteArray method = requestLine[0];
        // The query is cut off, so "/health?x=1" still matches "/health".
        const QByteArray path = requestLine[1].split('?').first();
        if (path == "/health") {
            if (method != "GET" && method != "HEAD") {
                answer(405, "只支持 GET");
                return;
            }
            const QJsonObject health{{QStringLiteral("status"), QStringLiteral("ok")},
                                     // Without a speaker model the built-in features are used.
                                     {QStringLiteral("model_loaded"), m_server.model() != nullptr},
                                     {QStringLiteral("features"), m_server.featureName()}};
            answer(200, QJsonDocument(health).toJson(QJsonDocument::Compact), "application/json");
            return;
        }
        if (path != "/api/v1/diarization") {
            answer(404, "没有这个地址: " + path.left(100));
            return;
        }
        if (method != "POST") {
            answer(405, "只支持 POST");
            return;
        }
        // The end of the body is found by counting down Content-Length, and chunked bodies are not
        // decoded, so a request without a plain length cannot be followed.
        if (headers.value("transfer-encoding").toLower().contains("chunked") ||
            !headers.contains("content-length")) {
            answer(411, "请求需要 Content-Length");
            return;
        }
        bool ok = false;
        m_remaining = headers.value("content-length").toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            answer(400, "Content-Length 无效");
            return;
        }
        if (m_remaining > kMaxBody) {
            answer(413, "音频文件过大");
            return;
        }
        const std::optional<QByteArray> boundary = MultipartReader::boundaryOf(headers.value("content-type"));
        if (!boundary) {
            answer(400, "Content-Type 必须是带 boundary 的 multipart/form-data");
            return;
        }
        m_upload =
            std::make_unique<QTemporaryFile>(m_server.uploadFolder() + QStringLiteral("/upload-XXXXXX.wav"));
        if (!m_upload->open()) {
            answer(500, "无法创建临时文件: " + m_upload->errorString().toUtf8());
            return;
        }
        // The reader is built on the upload file, so the file must exist first and go last; the
        // order of the two members and of the resets in answer follows this.
        m_form = std::make_unique<MultipartReader>(*boundary, *m_upload);
        // A client that sent this header may hold back the body until it gets the interim reply.
        if (headers.value("expect").toLower() == "100-continue")
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        m_state = State::body;
        m_head.clear();
        // Called even when rest is empty: with a Content-Length of 0, or a body that came whole
        // with the head, no further data may arrive to trigger finishBody.
        takeBody(rest);
    }

    void takeBody(const QByteArray& data)
    {
        // Bytes beyond the announced length are ignored: with 100 remaining and 150 received, 100
        // are fed and the body is finished.
        const QByteArray piece = data.left(m_remaining);
        m_remaining -= piece.size();
        // After a malformed part the rest is read and dropped, so the client
        // is not cut off mid-send and sees our answer.
        m_form->feed(piece);
        if (m_remaining == 0)
            finishBody();
    }

    // Runs once, when the last body byte is in. Every path through it leaves the state at
    // answered, so takeBody is not called again after the reader is gone.
    void finishBody()
    {
        if (!m_form->error().isEmpty()) {
            answer(400, m_form->error().toUtf8());
            return;
        }
        if (!m_form->finished()) {
            answer(400, "multipart 请求体不完整 (缺少结束分隔符)");
            return;
        }
        if (!m_form->hasFile()) {
            answer(400, "请求缺少音频文件部分 (file)");
            return;
        }
        Diarizer::Bounds bounds;
        QString error;
        std::optional<int> minimum;
        std::optional<int> maximum;
        if (const auto text = m_form->field("min_speakers")) {
            minimum = speakerCount(*text, &error, QStringLiteral("min_speakers"));
            if (!minimum) {
                answer(400, error.toUtf8());
                return;
            }
        }
        if (const auto text = m_form->field("max_speakers")) {
            maximum = speakerCount(*text, &error, QStringLiteral("max_speakers"));
            if (!maximum) {
                answer(400, error.toUtf8());
                return;
            }
        }
        if (minimum && maximum && *minimum > *maximum) {
            answer(400, QStringLiteral("min_speakers (%1) 不能大于 max_speakers (%2)")
                            .arg(*minimum)
                            .arg(*maximum)
                            .toUtf8());
            return;
        }
        bounds.minSpeakers = minimum.value_or(1);
        // A minimum sent alone may exceed the default maximum, so the maximum is raised to it:
        // min_speakers=100 gives an upper bound of at least 100.
        bounds.maxSpeakers = maximum.value_or(std::max(bounds.maxSpeakers, bounds.minSpeakers));
        // The worker opens the file by its path, so bytes still buffered here must be written out
        // first.
        if (!m_upload->flush()) {
            answer(500, "无法保存上传的音频");
            return;
        }
        const QString path = m_upload->fileName();
        // Taken before the reader is released below. The name comes from the client and is used
        // just for the log, without its folders.
        const QString name = m_form->fileName();
        logText(QStringLiteral("收到音频 %1 (%2 MB), 说话人数量 %3-%4")
                    .arg(QFileInfo(name).fileName())
                    .arg(static_cast<double>(m_upload->size()) / (1024.0 * 1024.0), 0, 'f', 1)
                    .arg(bounds.minSpeakers)
                    .arg(bounds.maxSpeakers));
        m_form.reset();
        // Set before the result exists, so that further bytes from the client cannot start a
        // second job or answer.
        m_state = State::answered;
        auto* watcher = new QFutureWatcher<Result<Diarization>>(this);
        // Connected before setFuture so that the finished signal cannot be missed. It runs on the
        // connection's thread, and not at all once the connection is deleted. The upload is kept
        // until here because the worker reads it.
        connect(watcher, &QFutureWatcher<Result<Diarization>>::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_upload.reset();
            deliver(watcher->result());
        });
        const SpeakerEmbeddingModel* model = m_server.model();
        const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
        // The job captures copies and not this connection, which may be deleted while it runs. The
        // shared flag lives as long as the job, and the server's destructor keeps the model alive
        // until the pool is done.
        watcher->setFuture(QtConcurrent::run(&m_server.workers(), [path, bounds, model, cancelled] {
            return Diarizer(model, cancelled.get()).run(path, bounds);
        }));
    }

    void deliver(const Result<Diarization>& result)
    {
        if (!result) {
            const QString& message = result.error().message;
            logText(QStringLiteral("说话人分离失败: ") + message);
            // Diarizer uses code 1 for audio it cannot read, which is the client's error, and code
            // 2 for failures of the work itself.
            send(result.error().code == 1 ? 400 : 500, message.toUtf8(), "text/plain; charset=utf-8");
            return;
        }
        const Diarization& d = result.value();
        QJsonArray segments;
        for (const SpeakerTurn& turn : d.turns) {
            const double start = milliseconds(turn.start);
            const double end = milliseconds(turn.end);
            // The duration comes from the rounded ends so that the three numbers agree: 1.2344 to
            // 2.3456 gives 1.234, 2.346 and 1.112, where the raw difference would give 1.111. The
            // second rounding removes the residue of the subtraction. Speaker 0 becomes
            // SPEAKER_00.
            segments.append(
                QJsonObject{{QStringLiteral("start"), start},
                            {QStringLiteral("end"), end},
                            {QStringLiteral("speaker"),
                             QStringLiteral("SPEAKER_%1").arg(turn.speaker, 2, 10, QLatin1Char('0'))},
                            {QStringLiteral("duration"), milliseconds(end - start)}});
        }
        const QJsonObject reply{{QStringLiteral("success"), true},
                                {QStringLiteral("segments"), segments},
                                {QStringLiteral("speaker_count"), d.speakerCount},
                                {QStringLiteral("total_segments"), static_cast<qint64>(segments.size())}};
        logText(QStringLiteral("完成: %1 秒音频, %2 个说话人, %3 个片段, 用时 %4 秒")
                    .arg(d.audioSeconds, 0, 'f', 1)
                    .arg(d.speakerCount)
                    .arg(segments.size())
                    .arg(static_cast<double>(m_clock.elapsed()) / 1000.0, 0, 'f', 1));
        send(200, QJsonDocument(reply).toJson(QJsonDocument::Compact), "application/json");
    }

    // Ends a request that needs no job: health replies and refusals. Results of a job go from
    // deliver straight to send, as the state is already set and the upload released by then.
    void answer(int status, const QByteArray& body, const QByteArray& type = "text/plain; charset=utf-8")
    {
        m_state = State::answered;
        m_form.reset();
        m_upload.reset();
        if (status != 200)
            logText(QStringLiteral("拒绝请求 (%1): ").arg(status) + QString::fromUtf8(body));
        send(status, body, type);
    }

    void send(int status, const QByteArray& body, const QByteArray& type)
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        head += "Content-Type: " + type + "\r\n";
        // Counts bytes of the encoded body, not characters; the Chinese messages take several
        // bytes for each.
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head + body);
        // Closes only after the pending bytes are written; the disconnected signal then triggers
        // the cleanup.
        m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    DiarizationServer& m_server;
    State m_state = State::head;
    QByteArray m_head;
    qint64 m_remaining = 0;
    std::unique_ptr<QTemporaryFile> m_upload;
    std::unique_ptr<MultipartReader> m_form;
    // Shared with the job, which may still poll it after this connection is gone.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    // Starts when the connection is accepted, so the time logged by deliver includes the upload
    // and any wait for the worker.
    QElapsedTimer m_clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

} // namespace

DiarizationServer::DiarizationServer(std::unique_ptr<SpeakerEmbeddingModel> model, QString uploadFolder,
                                     QObject* parent)
    : QObject(parent), m_model(std::move(model)), m_uploadFolder(std::move(uploadFolder))
{
    // One meeting at a time: memory stays that of one.
    m_workers.setMaxThreadCount(1);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Takes every pending socket, since several may be waiting by the time the signal is
        // handled.
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            new Connection(socket, *this);
    });
}

DiarizationServer::~DiarizationServer()
{
    m_server.close();
    // Jobs hold a bare pointer to the model, so they must end before the members are destroyed.
    m_workers.waitForDone();
}

bool DiarizationServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), port);
}

QString DiarizationServer::featureName() const
{
    // Follows the same null test by which Diarizer chooses between embeddings and the mean and
    // spread of cepstra.
    return m_model ? QStringLiteral("speaker-embedding-model") : QStringLiteral("cepstral-statistics");
}

} // namespace tarno::meeting::diarization
