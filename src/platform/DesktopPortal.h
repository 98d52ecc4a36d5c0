#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>
#include <QVariant>

// The names under which the XDG desktop portal's frontend answers on the
// session bus, and where it puts the Request object of a call.
namespace tarno::platform::portal {

inline QString service()
{
    return QStringLiteral("org.freedesktop.portal.Desktop");
}

inline QString objectPath()
{
    return QStringLiteral("/org/freedesktop/portal/desktop");
}

inline QString requestInterface()
{
    return QStringLiteral("org.freedesktop.portal.Request");
}

inline QString sessionInterface()
{
    return QStringLiteral("org.freedesktop.portal.Session");
}

// The frontend's documented form of a request handle: the caller's unique
// name without its colon, dots as underscores, then the call's handle_token.
// Its Response may come before the reply that names the path, so callers
// listen on this path from the start.
inline QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return objectPath() + QStringLiteral("/request/") + sender + u'/' + token;
}

// A session handle comes as an object path or, from some frontends, as a
// string holding one.
inline QString pathText(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace tarno::platform::portal
