/*
 * Runs a small HTTP server on its own thread with its own event loop. The constructor starts the
 * thread and spins until the port is known, so port() is valid at once; the destructor ends the
 * loop and joins the thread.
 */
#include "StreamingServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace tarno::test {

StreamingServer::StreamingServer(qint64 size) : m_size(size)
{
    start();
    while (!m_ready.load())
        QThread::yieldCurrentThread();
}

StreamingServer::~StreamingServer()
{
    quit();
    wait();
}

void StreamingServer::run()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    m_port = server.serverPort();
    const QByteArray chunk(1 << 20, '\0');
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        auto* sent = new qint64(-1);
        const auto pump = [socket, sent, &chunk, this] {
            // -1 means the request header has not been answered yet; from 0 on it counts body
            // bytes queued.
            if (*sent < 0) {
                if (!socket->canReadLine() || !socket->readAll().contains("\r\n\r\n"))
                    return;
                ++m_requests;
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    QByteArray::number(m_size) + "\r\nConnection: close\r\n\r\n");
                *sent = 0;
            }
            // Stops queuing at 4 MiB unsent and resumes from bytesWritten. A body of 2.5 MiB goes
            // out as 1, 1 and 0.5 MiB.
            while (*sent < m_size && socket->bytesToWrite() < 4 * chunk.size()) {
                const qint64 n = std::min<qint64>(chunk.size(), m_size - *sent);
                socket->write(chunk.constData(), n);
                *sent += n;
            }
            // Closing waits until the socket's buffer is empty as well.
            if (*sent >= m_size && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, pump);
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, sent] {
            delete sent;
            socket->deleteLater();
        });
    });
    m_ready = true;
    exec();
}

} // namespace tarno::test
