#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

namespace tarno::test {

// A loopback port nobody listens on now, for a server only this test
// reaches (a user's own service may hold the program's usual port).
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Empty when 127.0.0.1:port is free; else the message a test fails with.
inline QString portTakenMessage(quint16 port)
{
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, port))
        return {};
    return QStringLiteral("127.0.0.1:%1 is held by another process (a running service of the user's?); "
                          "stop it to run this test")
        .arg(port);
}

} // namespace tarno::test
