#pragma once

// What the desktop fixture's Inhibit portal backend was asked
// (TARNO_TEST_PORTAL_LOGS/inhibit.log), from the moment this object is made:
// the log is shared by every test of the run.
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace tarno::test {

struct PortalInhibition
{
    quint32 flags = 0;
    QString reason;
    bool operator==(const PortalInhibition&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PortalInhibition& i)
{
    return os << "flags=" << i.flags << " reason=" << qPrintable(i.reason);
}

class PortalInhibitLog final
{
public:
    PortalInhibitLog() : m_start(QFile(path()).size()) {}

    static QString path() { return qEnvironmentVariable("TARNO_TEST_PORTAL_LOGS") + QStringLiteral("/inhibit.log"); }

    // The lines written since this object was made.
    QStringList lines() const
    {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(m_start))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Inhibitions taken since and not closed.
    std::vector<PortalInhibition> held() const
    {
        std::vector<std::pair<QString, PortalInhibition>> open;
        for (const QString& line : lines()) {
            const QString handle = line.section(u' ', 1, 1);
            if (line.startsWith(QStringLiteral("Inhibit "))) {
                const QString flags = line.section(u' ', 2, 2);
                open.push_back({handle, {flags.mid(6).toUInt(), line.section(QStringLiteral(" reason="), 1)}});
            } else if (line.startsWith(QStringLiteral("Close "))) {
                std::erase_if(open, [&](const auto& entry) { return entry.first == handle; });
            }
        }
        std::vector<PortalInhibition> out;
        for (const auto& entry : open)
            out.push_back(entry.second);
        return out;
    }

    qsizetype count(const QString& prefix) const
    {
        qsizetype n = 0;
        for (const QString& line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    qint64 m_start;
};

} // namespace tarno::test
