#include "app/screens/StartupServices.h"

#include <QProcess>
#include <QStandardPaths>

namespace tarno::app {

StartupServices makeStartupServices()
{
    StartupServices services;
    services.openSoundSettings = [] {
        for (const auto& [program, args] :
             {std::pair{QStringLiteral("pavucontrol"), QStringList{}},
              std::pair{QStringLiteral("gnome-control-center"), QStringList{QStringLiteral("sound")}}}) {
            if (!QStandardPaths::findExecutable(program).isEmpty() && QProcess::startDetached(program, args))
                return;
        }
    };
    return services;
}

} // namespace tarno::app
