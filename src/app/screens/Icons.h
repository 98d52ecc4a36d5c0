#pragma once

#include <QIcon>
#include <QString>

namespace tarno::app {

// The program's symbol images by name ("mic.fill", "gearshape", ...).
QIcon symbolIcon(const QString& name);

} // namespace tarno::app
