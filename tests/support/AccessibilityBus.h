/*
 * Runs the accessibility bus launcher as a child process for as long as the object lives. The
 * child leads a process group of its own, so the destructor can stop it together with the
 * processes it started there. The constructor does not wait for the bus itself; call
 * waitUntilReady() before using it.
 */
#pragma once

#include "DesktopTools.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace tarno::test {

// The accessibility bus of one test, started by it and gone with it.
class AccessibilityBus final
{
public:
    AccessibilityBus()
    {
        // setsid() runs in the child and makes its pid the id of a new group. Without it, the
        // negative pid in the destructor would name no group.
        m_process.setChildProcessModifier([] { ::setsid(); });
        m_process.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        m_process.waitForStarted();
    }
    ~AccessibilityBus()
    {
        // Once the process has ended, processId() is 0, and kill() with 0 would signal the test's
        // own group.
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(3000)) {
                ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL);
                m_process.waitForFinished(1000);
            }
        }
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Once the launcher owns its name on the session bus.
    bool waitUntilReady()
    {
        return QTest::qWaitFor(
            [] {
                const auto run = runTool(QStringLiteral("gdbus"),
                                         {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("--object-path"),
                                          QStringLiteral("/org/a11y/bus"), QStringLiteral("--method"),
                                          QStringLiteral("org.a11y.Bus.GetAddress")},
                                         2000);
                // A successful call is not enough: the reply must also contain a socket address.
                return run.ok && run.output.contains("unix:");
            },
            10000);
    }

private:
    QProcess m_process;
};

} // namespace tarno::test
