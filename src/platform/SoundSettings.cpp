/*
 * Tries a fixed list of programs in order and stops at the first that starts, detached from this
 * process.
 */
#include "platform/SoundSettings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <utility>

namespace tarno::platform {

void openSoundSettings()
{
    for (const auto& [program, args] :
         {std::pair{QStringLiteral("pavucontrol"), QStringList{}},
          std::pair{QStringLiteral("gnome-control-center"), QStringList{QStringLiteral("sound")}}}) {
        // One that is found but fails to start does not end the search.
        if (!QStandardPaths::findExecutable(program).isEmpty() && QProcess::startDetached(program, args))
            return;
    }
}

} // namespace tarno::platform
