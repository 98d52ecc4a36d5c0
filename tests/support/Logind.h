/*
 * Lets a test compare the inhibitors logind reports with the ones it expects, and play a sleep or
 * wake. Each query is a fresh blocking call on the system bus with a 5 second limit, and its
 * result is narrowed first to our own entries and then, if wanted, to one kind. Failed calls are
 * reported as gtest failures from within the helpers.
 */
#pragma once

// The desktop fixture's fake logind on the private system bus: the
// inhibitors it holds for us, and the sleep and wake it announces.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <QVariantList>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace tarno::test {

struct Inhibitor
{
    QString what;
    QString why;
    QString mode;
    bool operator==(const Inhibitor&) const = default;
};

// gtest uses this to print readable values when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const Inhibitor& i)
{
    return os << qPrintable(i.what) << '/' << qPrintable(i.why) << '/' << qPrintable(i.mode);
}

// Ours, as the fake logind lists them.
inline std::vector<Inhibitor> inhibitors()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    std::vector<Inhibitor> out;
    // A failed call also ends here, so an empty result means "none held" only if the EXPECT above
    // passed.
    if (reply.arguments().isEmpty())
        return out;
    // It must stay const: on a non-const QDBusArgument, beginStructure() picks the overload for
    // writing.
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // All six fields are read in the order they are sent, even those not used, because the
        // stream cannot skip any.
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        if (who == u"tarno")
            out.push_back({what, why, mode});
    }
    list.endArray();
    return out;
}

inline std::vector<Inhibitor> inhibitorsOf(const QString& what)
{
    std::vector<Inhibitor> out;
    for (const Inhibitor& i : inhibitors())
        if (i.what == what)
            out.push_back(i);
    return out;
}

inline Inhibitor idleBlock(const QString& why)
{
    return {QStringLiteral("idle"), why, QStringLiteral("block")};
}

// logind's announcement before a sleep (true) and after the wake (false).
inline void emitPrepareForSleep(bool start)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
    // The mock takes the signal's interface, name, D-Bus signature and argument list; "b" stands
    // for the single boolean.
    call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
         << QStringLiteral("b") << QVariantList{QVariant(start)};
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    // On failure this returns from the helper only, and the calling test goes on. Success means
    // the mock answered, not that a listener has already handled the signal.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
}

} // namespace tarno::test
