/*
 * Checks the cases where trust must be refused: no display, a display name that leads to no usable
 * server, and a running X server with an extension switched off. For the last case the fixture
 * starts a private Xvfb and passes its display name straight to the check, so the result does not
 * depend on the environment.
 */
#include "platform/AccessibilityTrust.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using tarno::platform::AccessibilityTrust;

namespace {

TEST(AccessibilityTrust, NoDisplayIsNotTrusted)
{
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("DISPLAY"));
    EXPECT_FALSE(AccessibilityTrust::isTrusted());
    EXPECT_FALSE(AccessibilityTrust::isTrusted(":4711"));
}

// A display of our own with some of what is needed switched off.
class XvfbWithout : public ::testing::Test
{
protected:
    // Waiting for the exit keeps the QProcess from being destroyed while its server still runs.
    void TearDown() override
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    // The display name, empty on failure.
    QByteArray start(const QString& extension)
    {
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("320x200x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-extension"), extension});
        if (!m_server.waitForStarted(5000))
            return {};
        QByteArray number;
        const bool answered = QTest::qWaitFor(
            [&] {
                // The number can arrive in pieces, so it is collected up to the newline. A server
                // that exits early also ends the wait.
                number += m_server.readAllStandardOutput();
                return number.contains('\n') || m_server.state() == QProcess::NotRunning;
            },
            10000);
        number = number.trimmed();
        // An answer of "99\n" is trimmed and becomes ":99".
        return !answered || number.isEmpty() ? QByteArray() : ':' + number;
    }

    QProcess m_server;
};

TEST_F(XvfbWithout, XtestIsNotTrusted)
{
    const QByteArray display = start(QStringLiteral("XTEST"));
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    EXPECT_FALSE(AccessibilityTrust::isTrusted(display));
}

} // namespace
