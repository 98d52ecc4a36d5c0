/*
 * Answers HTTP requests on a free loopback port, so a test can tell what a client fetched and
 * whether it connected at all. A new connection raises the count before a byte is read; its data
 * then goes through answer(), which gathers the request head, records the path, replies and
 * closes. This all happens in the event loop, so the numbers change only while the test lets that
 * loop run.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tarno::test {

// An HTTP server on 127.0.0.1 that counts every TCP connection, whether or
// not a request follows, and records the paths asked for.
class CountingServer final : public QObject
{
public:
    CountingServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString base() const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort());
    }
    int connections() const { return m_connections; }
    QSet<QString> paths() const { return m_paths; }
    void reset()
    {
        m_connections = 0;
        m_paths.clear();
    }

private:
    void answer(QTcpSocket* socket)
    {
        // A request head can arrive in several pieces, so the bytes pile up per socket until the
        // blank line that ends the head.
        QByteArray& pending = m_buffers[socket];
        pending += socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // "GET /img/a.gif?x=1 HTTP/1.1" splits into three parts and is recorded as "/img/a.gif"; a
        // line without a space is recorded as an empty path.
        const QList<QByteArray> line = pending.left(pending.indexOf("\r\n")).split(' ');
        const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
        m_paths.insert(path.section(u'?', 0, 0));
        m_buffers.remove(socket);
        QByteArray body;
        QByteArray type = "text/plain";
        if (path.startsWith(u"/img/")) {
            // A 1×1 transparent GIF.
            body = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
            type = "image/gif";
        } else {
            body = "ok";
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // The close waits until the reply written above has gone out.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    int m_connections = 0;
    QSet<QString> m_paths;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace tarno::test
