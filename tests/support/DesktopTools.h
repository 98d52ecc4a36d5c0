#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace tarno::test {

// Runs a desktop tool (xdotool, xclip) while our event loop keeps running
// (xclip asks the clipboard's owner, which may be us).
struct ToolRun
{
    bool ok = false;
    QByteArray output;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return run;
    }
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.output = process.readAllStandardOutput();
    return run;
}

inline bool xdotool(const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).ok;
}

} // namespace tarno::test
