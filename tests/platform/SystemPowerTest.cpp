#include "platform/SystemPower.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using tarno::platform::SystemPower;

namespace {

// Qt's own warnings, which must stay quiet when there is no system bus.
QStringList& qtMessages()
{
    static QStringList messages;
    return messages;
}

class SystemPowerWithoutBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qtMessages().clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            qtMessages().append(message);
        });
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous = nullptr;
};

TEST_F(SystemPowerWithoutBus, MonitoringFailsOnceAndQuietly)
{
    SystemPower power;
    QSignalSpy started(&power, &SystemPower::monitoringStarted);
    QSignalSpy failed(&power, &SystemPower::monitoringFailed);
    power.startMonitoring();
    QTest::qWait(50);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(power.isMonitoring());
    power.allowSleepToProceed();
    power.stopMonitoring();
    EXPECT_EQ(qtMessages(), QStringList());
}

TEST_F(SystemPowerWithoutBus, IdleInhibitFailsLaterWithAnErrorCode)
{
    SystemPower power;
    QSignalSpy taken(&power, &SystemPower::idleInhibitTaken);
    QSignalSpy failed(&power, &SystemPower::idleInhibitFailed);
    power.inhibitIdle(7, QStringLiteral("会议录音中"));
    EXPECT_EQ(failed.count(), 0) << "answered from inside the call";
    ASSERT_TRUE(failed.wait(2000));
    EXPECT_EQ(failed.at(0).at(0).toULongLong(), 7u);
    EXPECT_NE(failed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(taken.count(), 0);
    EXPECT_EQ(qtMessages(), QStringList());
}

TEST_F(SystemPowerWithoutBus, AReleasedRequestGetsNoAnswer)
{
    SystemPower power;
    QSignalSpy failed(&power, &SystemPower::idleInhibitFailed);
    power.inhibitIdle(1, QStringLiteral("a"));
    power.releaseIdle();
    power.inhibitIdle(2, QStringLiteral("b"));
    ASSERT_TRUE(failed.wait(2000));
    QTest::qWait(20);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toULongLong(), 2u);
}

} // namespace
