#pragma once

#include "ai/AIServiceAdapter.h"
#include "ai/AIServiceProfile.h"

#include <QObject>
#include <QString>

#include <functional>

class QSslConfiguration;

namespace tarno::ai {

class AIHttpClient;

// Sends a ten-token test request to a profile's provider and words the
// outcome as one result line ("✅ 连接成功", "❌ 认证失败（401）…").
class ProfileConnectionTester final : public QObject
{
    Q_OBJECT

public:
    explicit ProfileConnectionTester(QObject* parent = nullptr);
    ~ProfileConnectionTester() override;

    void setSslConfiguration(const QSslConfiguration& configuration);

    // `done` runs once on the thread of `context` unless it is gone. The
    // request has 10 s, whatever the profile's time-out.
    void test(const AIServiceProfile& profile, QObject* context, std::function<void(QString)> done);

    // The result line of an HTTP reply to a test of the given model. A 200
    // counts only when the adapter can read its body as the request's reply.
    static QString resultForReply(int status, const QByteArray& body, const AIPreparedRequest& request,
                                  const QString& model);

private:
    AIHttpClient* m_http;
};

} // namespace tarno::ai
