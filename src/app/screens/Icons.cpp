#include "app/screens/Icons.h"

#include <QFile>

namespace tarno::app {

QIcon symbolIcon(const QString& name)
{
    const QString path = QStringLiteral(":/tarno/icons/") + name + QStringLiteral(".svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace tarno::app
