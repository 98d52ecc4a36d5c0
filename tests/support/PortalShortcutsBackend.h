#pragma once

// The desktop fixture's GlobalShortcuts portal backend
// (tests/support/portal/shortcuts_backend.py): what it was asked, from
// TARNO_TEST_PORTAL_LOGS/shortcuts.log since this object was made, and the
// user's side of it. The backend is shared by every test of the run, so a
// test names its shortcut by a preferred trigger no other test uses.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QString>
#include <QStringList>

namespace tarno::test {

class PortalShortcutsBackend final
{
public:
    PortalShortcutsBackend() : m_start(QFile(path()).size()) {}

    static QString path()
    {
        return qEnvironmentVariable("TARNO_TEST_PORTAL_LOGS") + QStringLiteral("/shortcuts.log");
    }

    QStringList lines() const
    {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(m_start))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The sessions that asked to bind this preferred trigger ("-": none).
    QStringList bindSessions(const QString& preferred) const
    {
        QStringList sessions;
        for (const QString& line : lines()) {
            if (line.startsWith(QStringLiteral("BindShortcuts ")) &&
                line.endsWith(QStringLiteral(" preferred_trigger=") + preferred))
                sessions << line.section(u' ', 1, 1);
        }
        return sessions;
    }

    bool closed(const QString& session) const { return closes(session) > 0; }
    // How often a session of this handle was closed (a handle comes back
    // when the client makes its sessions with one token).
    qsizetype closes(const QString& session) const { return lines().count(QStringLiteral("Close ") + session); }

    // How the user answers binds of this trigger: 0 accepts (with the
    // desktop's words for it, or the given ones), 1 declines, 2 ends.
    static bool setAnswer(const QString& preferred, uint response, const QString& trigger = {})
    {
        return call(QStringLiteral("SetAnswer"), {preferred, response, trigger}).type() ==
               QDBusMessage::ReplyMessage;
    }
    // The key of this trigger goes down or up; how many sessions were told.
    static uint activate(const QString& preferred) { return fired(QStringLiteral("Activate"), preferred); }
    static uint deactivate(const QString& preferred)
    {
        return fired(QStringLiteral("Deactivate"), preferred);
    }

private:
    static QDBusMessage call(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.impl.portal.desktop.tarnotest_shortcuts"),
            QStringLiteral("/org/tarnotest/shortcuts"), QStringLiteral("org.tarnotest.Shortcuts"), method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    }
    static uint fired(const QString& method, const QString& preferred)
    {
        const QDBusMessage reply = call(method, {preferred});
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toUInt() : 0;
    }

    qint64 m_start;
};

} // namespace tarno::test
