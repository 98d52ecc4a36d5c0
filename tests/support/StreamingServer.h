#pragma once

#include <QThread>
#include <QtGlobal>

#include <atomic>

class QTcpServer;

namespace tarno::test {

// Serves GET requests with `size` zero bytes and a Content-Length, streamed
// without ever holding the body in memory (the fake server keeps whole bodies).
class StreamingServer final : public QThread
{
public:
    explicit StreamingServer(qint64 size);
    ~StreamingServer() override;

    quint16 port() const { return m_port.load(); }
    int requests() const { return m_requests.load(); }

protected:
    void run() override;

private:
    qint64 m_size;
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_ready{false};
};

} // namespace tarno::test
