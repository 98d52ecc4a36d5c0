#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace tarno::platform {
namespace {
const QByteArray kReopen = QByteArrayLiteral("reopen");
const QByteArray kPushToTalk = QByteArrayLiteral("push-to-talk ");
constexpr int kConnectTimeoutMs = 500;
// The running instance answers a push-to-talk request at once.
constexpr int kReplyTimeoutMs = 2000;
const QByteArray kAccepted = QByteArrayLiteral("ok");
const QByteArray kRefused = QByteArrayLiteral("refused ");
// A request is one short line; anything longer is not ours.
constexpr qsizetype kMaxRequest = 256;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), m_path(std::move(socketPath)) {}

QString SingleInstance::defaultSocketPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = AppPaths::privateTempDir();
    return dir + QStringLiteral("/tarno.sock");
}

bool SingleInstance::sendRequest(const QString& socketPath, const QByteArray& request, QString* reply)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    if (!probe.waitForConnected(kConnectTimeoutMs))
        return false;
    probe.write(request + '\n');
    const bool written = probe.waitForBytesWritten(kConnectTimeoutMs) || probe.bytesToWrite() == 0;
    if (written && reply && request.startsWith(kPushToTalk)) {
        reply->clear();
        QByteArray answer;
        while (!answer.contains('\n') && answer.size() <= kMaxRequest && probe.waitForReadyRead(kReplyTimeoutMs))
            answer += probe.readAll();
        answer = answer.left(answer.indexOf('\n'));
        if (answer.startsWith(kRefused))
            *reply = QString::fromUtf8(answer.mid(kRefused.size()));
    }
    probe.disconnectFromServer();
    return written;
}

namespace {

// A token is printable ASCII without spaces; anything else is not passed on.
bool isToken(const QByteArray& token)
{
    constexpr qsizetype kMaxToken = 200;
    if (token.isEmpty() || token.size() > kMaxToken)
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

} // namespace

QByteArray SingleInstance::launchActivationToken()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (isToken(token))
            return token;
    }
    return {};
}

bool SingleInstance::claim(const QByteArray& activationToken)
{
    const QByteArray reopen = isToken(activationToken) ? kReopen + ' ' + activationToken : kReopen;
    if (sendRequest(m_path, reopen))
        return false;
    // Nobody answers: a socket file left by a crashed instance is stale.
    QFile::remove(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path))
        return true; // run anyway; only requests from a second launch are lost
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            // Requests may already be buffered, or arrive with the hang-up;
            // a last line without its newline still counts.
            auto pending = std::make_shared<QByteArray>();
            auto take = [this, client, pending](bool atEnd) {
                pending->append(client->readAll());
                qsizetype end = 0;
                while ((end = pending->indexOf('\n')) >= 0) {
                    const QByteArray line = pending->left(end);
                    pending->remove(0, end + 1);
                    handleRequest(line, client);
                }
                if (atEnd && !pending->isEmpty())
                    handleRequest(std::exchange(*pending, QByteArray()), nullptr);
                if (pending->size() > kMaxRequest) {
                    pending->clear();
                    client->abort();
                }
            };
            connect(client, &QLocalSocket::readyRead, this, [take] { take(false); });
            connect(client, &QLocalSocket::disconnected, this, [client, take] {
                take(true);
                client->deleteLater();
            });
            take(false);
        }
    });
    return true;
}

void SingleInstance::handleRequest(const QByteArray& line, QLocalSocket* client)
{
    const QByteArray request = line.trimmed();
    if (request == kReopen) {
        Q_EMIT reopenRequested(QString());
        return;
    }
    if (request.startsWith(kReopen + ' ')) {
        const QByteArray token = request.mid(kReopen.size() + 1);
        if (isToken(token))
            Q_EMIT reopenRequested(QString::fromLatin1(token));
        return;
    }
    if (request.startsWith(kPushToTalk)) {
        const QByteArray action = request.mid(kPushToTalk.size());
        if (action != "press" && action != "release" && action != "toggle")
            return;
        const QString name = QString::fromLatin1(action);
        const std::optional<QString> refusal = m_gate ? m_gate(name) : std::nullopt;
        // Handed on either way: the program tells its user too. Before the
        // answer, whose write may see the sender's hang-up and hand on the
        // lines after this one.
        Q_EMIT pushToTalkRequested(name);
        // The sender exits with the answer; one that hung up is told nothing.
        if (client && client->state() == QLocalSocket::ConnectedState) {
            QString reason = refusal.value_or(QString());
            reason.replace(u'\n', u' ');
            client->write(refusal ? kRefused + reason.toUtf8() + '\n' : kAccepted + '\n');
            client->flush();
        }
    }
}

} // namespace tarno::platform
