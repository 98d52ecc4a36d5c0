/*
 * Changes the process time zone for one scope by setting TZ and calling tzset, then restores the
 * earlier value, unsetting TZ if it was not set before.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace tarno::test {

// Sets TZ for the guard's lifetime.
class ZoneGuard final
{
public:
    explicit ZoneGuard(const QByteArray& zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace tarno::test
