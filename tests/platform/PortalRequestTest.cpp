// A portal request against a stand-in frontend on a session bus of the
// test's own, for each order and form its answers may take.
#include "platform/PortalRequest.h"

#include "PrivateSessionBus.h"
#include "TestEnv.h"
#include "platform/DesktopPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace tarno;
using namespace std::chrono_literals;
using platform::PortalRequest;

namespace {

const QString kInterface = QStringLiteral("org.tarno.test.Requests");

class PortalRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_daemon = new test::PrivateSessionBus;
        s_started = s_daemon->startService(
            platform::portal::service(), QStringLiteral("/usr/bin/python3"),
            {test::TestEnv::sourceDir() + QStringLiteral("/tests/support/portal/request_frontend.py"),
             logPath()});
    }
    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("requests"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
        delete s_daemon;
        delete s_dir;
    }
    void SetUp() override { ASSERT_TRUE(s_started); }

    static QString logPath() { return s_dir->filePath(QStringLiteral("frontend.log")); }
    static QDBusConnection bus()
    {
        return QDBusConnection::connectToBus(s_daemon->address(), QStringLiteral("requests"));
    }
    static QDBusConnection stranger()
    {
        return QDBusConnection::connectToBus(s_daemon->address(), QStringLiteral("stranger"));
    }
    static QStringList closes()
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // A Response on path from another client of the bus than the frontend.
    static void forgeResponse(const QString& path)
    {
        QDBusMessage forged = QDBusMessage::createSignal(path, platform::portal::requestInterface(),
                                                         QStringLiteral("Response"));
        forged << 0u << QVariantMap{{QStringLiteral("order"), QStringLiteral("forged")}};
        ASSERT_TRUE(stranger().send(forged));
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline test::PrivateSessionBus* s_daemon = nullptr;
    static inline bool s_started = false;
};

struct Answering
{
    const char* method;
    QString order;
    // The handle the frontend names itself, where it does.
    QString ownHandleEnd;
};

TEST_F(PortalRequestTest, DeliversTheFrontendsOneResponseWhateverTheOrder)
{
    const Answering cases[] = {
        {"AnswerFirst", QStringLiteral("first"), {}},
        {"OwnHandle", QStringLiteral("own"), QStringLiteral("/own1")},
        {"AnswerTwice", QStringLiteral("once"), {}},
    };
    QStringList handles;
    for (const Answering& c : cases) {
        SCOPED_TRACE(c.method);
        PortalRequest request(bus(), 10s);
        QSignalSpy accepted(&request, &PortalRequest::accepted);
        QSignalSpy responded(&request, &PortalRequest::responded);
        QSignalSpy refused(&request, &PortalRequest::refused);
        request.send(kInterface, QLatin1String(c.method), {}, {});
        const QString computed = request.handle();
        EXPECT_TRUE(computed.startsWith(platform::portal::requestPath(bus(), QString())))
            << qPrintable(computed);
        EXPECT_FALSE(handles.contains(computed)) << "a token used twice";
        handles.append(computed);
        // Nothing is announced from within the call.
        EXPECT_EQ(accepted.count() + responded.count() + refused.count(), 0);
        forgeResponse(request.handle());
        ASSERT_TRUE(responded.wait(5000));
        // A second Response or a late word from anyone changes nothing.
        forgeResponse(request.handle());
        QTest::qWait(150);
        EXPECT_EQ(accepted.count(), 1);
        EXPECT_EQ(refused.count(), 0);
        ASSERT_EQ(responded.count(), 1);
        EXPECT_EQ(responded.at(0).at(0).toUInt(), 0u);
        EXPECT_EQ(responded.at(0).at(1).toMap().value(QStringLiteral("order")).toString(), c.order);
        if (c.ownHandleEnd.isEmpty())
            EXPECT_EQ(request.handle(), computed);
        else
            EXPECT_TRUE(request.handle().endsWith(c.ownHandleEnd)) << qPrintable(request.handle());
        EXPECT_FALSE(request.portal().isEmpty());
    }
}

TEST_F(PortalRequestTest, ARefusedCallEndsWithTheFrontendsError)
{
    PortalRequest request(bus(), 10s);
    QSignalSpy accepted(&request, &PortalRequest::accepted);
    QSignalSpy refused(&request, &PortalRequest::refused);
    request.send(kInterface, QStringLiteral("Refuse"), {}, {});
    ASSERT_TRUE(refused.wait(5000));
    EXPECT_EQ(refused.at(0).at(0).value<QDBusError>().name(), u"org.freedesktop.portal.Error.NotAllowed");
    EXPECT_EQ(accepted.count(), 0);
}

TEST_F(PortalRequestTest, WithoutABusTheCallIsRefusedLater)
{
    PortalRequest request(QDBusConnection(QStringLiteral("no-such-bus")), 10s);
    QSignalSpy refused(&request, &PortalRequest::refused);
    request.send(kInterface, QStringLiteral("Silent"), {}, {});
    EXPECT_EQ(refused.count(), 0);
    ASSERT_TRUE(refused.wait(5000));
    EXPECT_EQ(refused.at(0).at(0).value<QDBusError>().type(), QDBusError::Disconnected);
}

TEST_F(PortalRequestTest, AFrontendThatNeverAnswersIsClosedAtTheBound)
{
    PortalRequest request(bus(), 300ms);
    QSignalSpy accepted(&request, &PortalRequest::accepted);
    QSignalSpy responded(&request, &PortalRequest::responded);
    QSignalSpy timedOut(&request, &PortalRequest::timedOut);
    request.send(kInterface, QStringLiteral("Silent"), {}, {});
    // A stranger's answer, before the frontend's reply and after it.
    forgeResponse(request.handle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() + timedOut.count() > 0; }, 5000));
    if (timedOut.isEmpty())
        forgeResponse(request.handle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timedOut.isEmpty(); }, 5000));
    EXPECT_EQ(responded.count(), 0);
    const QString closed = QStringLiteral("Close ") + request.handle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes().contains(closed); }, 5000))
        << qPrintable(closes().join(u'\n'));
}

TEST_F(PortalRequestTest, ARequestHeldUntilClosedIsClosedAfterItsAnswerToo)
{
    PortalRequest request(bus(), std::nullopt);
    QSignalSpy responded(&request, &PortalRequest::responded);
    request.send(kInterface, QStringLiteral("Hold"), {}, {});
    ASSERT_TRUE(responded.wait(5000));
    EXPECT_EQ(responded.at(0).at(1).toMap().value(QStringLiteral("order")).toString(), u"held");
    const QString closed = QStringLiteral("Close ") + request.handle();
    QTest::qWait(100);
    EXPECT_FALSE(closes().contains(closed)) << "closed before its end";
    request.end();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes().contains(closed); }, 5000))
        << qPrintable(closes().join(u'\n'));
}

TEST_F(PortalRequestTest, ARequestDroppedBeforeItsReplyIsClosedOnceItExists)
{
    QString handle;
    {
        platform::PortalRequestPtr request(new PortalRequest(bus(), std::nullopt));
        QObject::connect(request.get(), &PortalRequest::accepted,
                         [] { ADD_FAILURE() << "announced after the drop"; });
        request->send(kInterface, QStringLiteral("SlowSilent"), {}, {});
        handle = request->handle();
    }
    const QString closed = QStringLiteral("Close ") + handle;
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes().contains(closed); }, 5000))
        << qPrintable(closes().join(u'\n'));
}

} // namespace
