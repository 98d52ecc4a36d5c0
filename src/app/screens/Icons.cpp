#include "app/screens/Icons.h"

#include <QFile>
#include <QHash>

namespace tarno::app {

QIcon symbolIcon(const QString& name)
{
    // The sidebar asks for its icons on every paint; each file is read once.
    // Never destroyed: icons must not outlive the application object.
    static auto* icons = new QHash<QString, QIcon>;
    if (const auto it = icons->constFind(name); it != icons->constEnd())
        return *it;
    const QString path = QStringLiteral(":/tarno/icons/") + name + QStringLiteral(".svg");
    const QIcon icon = QFile::exists(path) ? QIcon(path) : QIcon();
    icons->insert(name, icon);
    return icon;
}

} // namespace tarno::app
