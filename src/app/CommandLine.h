#pragma once

#include <QString>
#include <QStringList>

namespace tarno::app {

// What the command line asks of this launch.
struct LaunchRequest
{
    enum class Kind
    {
        run,
        help,
        version,
        // Hand push-to-talk to the running instance and exit.
        pushToTalk,
        invalid,
    };
    Kind kind = Kind::run;
    // "press", "release" or "toggle" for pushToTalk.
    QString action;
    // The argument that was not understood, for invalid.
    QString argument;
};

// arguments without the program name. Anything else (Qt's own -platform,
// -style …) is left to QApplication and counts as a plain run.
LaunchRequest parseCommandLine(const QStringList& arguments);

// The line a push-to-talk request sends over the single-instance channel.
QByteArray pushToTalkRequestLine(const QString& action);

} // namespace tarno::app
