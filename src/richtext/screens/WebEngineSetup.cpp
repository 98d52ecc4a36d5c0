#include "richtext/screens/WebEngineSetup.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>

#include <unistd.h>

namespace tarno::richtext {

void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The scheme the mail body pages are served from. Secure, so that a
    // page may show the web images the user allowed; not local.
    if (QWebEngineUrlScheme::schemeByName(QByteArrayLiteral("tarno-mail")).name().isEmpty()) {
        QWebEngineUrlScheme mail(QByteArrayLiteral("tarno-mail"));
        mail.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(mail);
    }
    // The engine keeps pages out of the accessibility tree on Linux unless
    // asked: screen readers would find every mail body empty. It builds the
    // tree only while an assistive technology is active.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    // Chromium will not start its sandbox as root and then refuses to run at
    // all; as root (containers, test machines) the pages run without it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace tarno::richtext
