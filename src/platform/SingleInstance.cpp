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

bool SingleInstance::sendRequest(const QString& socketPath, const QByteArray& request)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    if (!probe.waitForConnected(kConnectTimeoutMs))
        return false;
    probe.write(request + '\n');
    const bool written = probe.waitForBytesWritten(kConnectTimeoutMs) || probe.bytesToWrite() == 0;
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
                    handleRequest(line);
                }
                if (atEnd && !pending->isEmpty())
                    handleRequest(std::exchange(*pending, QByteArray()));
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

void SingleInstance::handleRequest(const QByteArray& line)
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
        if (action == "press" || action == "release" || action == "toggle")
            Q_EMIT pushToTalkRequested(QString::fromLatin1(action));
    }
}

} // namespace tarno::platform
