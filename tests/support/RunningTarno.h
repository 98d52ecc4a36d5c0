/*
 * Runs the given binary for as long as the object lives, while its output is gathered as lines
 * that the methods search, count or join.
 */
#pragma once

// The real program started by a desktop test or benchmark, and its log.
#include "ProcessLines.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace tarno::test {

class RunningTarno
{
public:
    RunningTarno(const QString& binary, const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(binary, {});
    }
    ~RunningTarno()
    {
        m_process.terminate();
        // A polite stop gets five seconds; after that the process is killed, so that a hung
        // program can't outlive the test.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    RunningTarno(const RunningTarno&) = delete;
    RunningTarno& operator=(const RunningTarno&) = delete;

    bool waitForLine(const QString& fragment, int timeoutMs = 15000) { return m_output.waitFor(fragment, timeoutMs); }
    qsizetype count(const QString& fragment) const { return m_output.count(fragment); }
    QString log() const { return m_output.joined(); }
    qint64 pid() const { return m_process.processId(); }
    qsizetype lineOf(const QString& fragment) const { return m_output.indexOf(fragment); }

private:
    QProcess m_process;
    // Declared after m_process because its initializer uses it; members are built in declaration
    // order.
    ProcessLines m_output{m_process};
};

} // namespace tarno::test
