/*
 * Reads the mail proxy settings from the defaults store and publishes them as proxy environment
 * variables for the whole process.
 */
#include "mail/transport/MailProxyEnvironment.h"

#include "platform/DefaultsStore.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdlib>
#include <cstring>

namespace tarno::mail {

MailProxySettings MailProxySettings::read(const platform::DefaultsStore& defaults)
{
    MailProxySettings s;
    s.enabled = defaults.boolValue(QStringLiteral("emailProxyEnabled")).value_or(false);
    // A stored host replaces the default even when it is empty, whereas a stored port of 0 does
    // not.
    if (const auto host = defaults.stringValue(QStringLiteral("emailProxyHost")))
        s.host = *host;
    if (const auto port = defaults.integerValue(QStringLiteral("emailProxyPort")); port && *port != 0)
        s.port = *port;
    if (const auto type = defaults.stringValue(QStringLiteral("emailProxyType")))
        s.type = *type;
    return s;
}

QString MailProxyEnvironment::apply(const MailProxySettings& settings, Variables which)
{
    QString url;
    QList<const char*> names;
    if (settings.type == u"socks5") {
        url = QStringLiteral("socks5://%1:%2").arg(settings.host).arg(settings.port);
        names = {"all_proxy"};
        if (which == Variables::imap)
            names.append("ALL_PROXY");
    } else if (settings.type == u"http") {
        url = QStringLiteral("http://%1:%2").arg(settings.host).arg(settings.port);
        names = {"http_proxy", "https_proxy"};
        if (which == Variables::imap)
            names << "HTTP_PROXY" << "HTTPS_PROXY";
    }
    if (url.isEmpty())
        return url;
    // Shared by all callers, and held across the comparison and the write so that they act as one
    // step.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    const QByteArray value = url.toUtf8();
    for (const char* name : names) {
        const char* current = std::getenv(name);
        if (!current || std::strcmp(current, value.constData()) != 0)
            ::setenv(name, value.constData(), 1);
    }
    return url;
}

} // namespace tarno::mail
