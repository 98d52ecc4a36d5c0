#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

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

bool SingleInstance::claim()
{
    if (sendRequest(m_path, kReopen))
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
        Q_EMIT reopenRequested();
        return;
    }
    if (request.startsWith(kPushToTalk)) {
        const QByteArray action = request.mid(kPushToTalk.size());
        if (action == "press" || action == "release" || action == "toggle")
            Q_EMIT pushToTalkRequested(QString::fromLatin1(action));
    }
}

} // namespace tarno::platform
