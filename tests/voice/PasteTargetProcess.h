/*
 * Starts the paste target program and turns the lines it prints into state that a test can poll. A
 * handler on the process's output parses each complete line into the window id, the focus flag or
 * the field's text. That handler runs from the event loop, which the two waits keep going for up
 * to ten seconds each. The window id is empty until waitReady has succeeded.
 */
#pragma once

#include "TestEnv.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>
#include <QUrl>

#ifndef TARNO_PASTE_TARGET
#error "TARNO_PASTE_TARGET names the voice_paste_target program"
#endif

namespace tarno::test {

// The other application: its window and the last text its field held.
class PasteTarget
{
public:
    explicit PasteTarget(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            while (m_process.canReadLine()) {
                // Trimming also drops the blank after "text" when the field is empty, so an
                // emptied field arrives as the bare word.
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("ready "))
                    m_window = QString::fromLatin1(line.mid(6));
                else if (line == "active")
                    m_active = true;
                else if (line.startsWith("text "))
                    m_text = QUrl::fromPercentEncoding(line.mid(5));
                else if (line == "text")
                    m_text = QString();
            }
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_PASTE_TARGET)), {});
    }
    ~PasteTarget()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    bool waitReady()
    {
        return QTest::qWaitFor([this] { return !m_window.isEmpty(); }, 10000);
    }
    bool waitActive()
    {
        // The flag is not reset when the focus leaves.
        return QTest::qWaitFor([this] { return m_active; }, 10000);
    }
    QString window() const { return m_window; }
    QString text() const { return m_text; }

private:
    QProcess m_process;
    QString m_window;
    bool m_active = false;
    QString m_text;
};

} // namespace tarno::test
