#pragma once

// A native Wayland program's window for desktop tests and benchmarks: a GTK
// entry (tests/support/wayland/text-field.py), and what it holds.
#include "TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

namespace tarno::test {

class WaylandField
{
public:
    // gtk4: the GTK 4 field, app id "gtk4-entry"; else GTK 3's, "gtk-entry".
    WaylandField(const QProcessEnvironment& env, const QString& dir, bool gtk4 = false)
        : m_file(dir + (gtk4 ? QStringLiteral("/entry4.txt") : QStringLiteral("/entry.txt")))
    {
        m_process.setProcessEnvironment(env);
        QStringList arguments{TestEnv::sourceDir() + QStringLiteral("/tests/support/wayland/text-field.py"),
                              gtk4 ? QStringLiteral("gtk4-entry") : QStringLiteral("gtk-entry"), m_file};

        if (gtk4)
            arguments << QStringLiteral("gtk4");
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    }
    ~WaylandField()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool waitReady() { return QTest::qWaitFor([&] { return QFile::exists(m_file + QStringLiteral(".ready")); }, 20000); }
    QString text() const
    {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QProcess m_process;
    QString m_file;
};

} // namespace tarno::test
