#include "richtext/screens/WebEngineSetup.h"

#include <QCoreApplication>

#include <unistd.h>

namespace tarno::richtext {

void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium will not start its sandbox as root and then refuses to run at
    // all; as root (containers, test machines) the pages run without it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace tarno::richtext
