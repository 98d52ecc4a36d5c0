#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tarno::platform {
namespace {
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
constexpr int kConnectTimeoutMs = 500;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), m_path(std::move(socketPath)) {}

QString SingleInstance::defaultSocketPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = AppPaths::privateTempDir();
    return dir + QStringLiteral("/tarno.sock");
}

bool SingleInstance::claim()
{
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            probe.write(kReopen);
            probe.waitForBytesWritten(kConnectTimeoutMs);
            probe.disconnectFromServer();
            return false;
        }
    }
    // Nobody answers: a socket file left by a crashed instance is stale.
    QFile::remove(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path))
        return true; // run anyway; only reopening by a second launch is lost
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            // The request may already be buffered, or arrive with the hang-up.
            auto take = [this, client] {
                if (client->property("tarnoHandled").toBool())
                    return;
                if (client->readAll().contains("reopen")) {
                    client->setProperty("tarnoHandled", true);
                    Q_EMIT reopenRequested();
                }
            };
            connect(client, &QLocalSocket::readyRead, this, take);
            connect(client, &QLocalSocket::disconnected, this, [client, take] {
                take();
                client->deleteLater();
            });
            take();
        }
    });
    return true;
}

} // namespace tarno::platform
