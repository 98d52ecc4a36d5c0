// Checks that the shared desktop session gives the GUI tests what they rely on.
#include "TestEnv.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Blocks for up to five seconds. A failure comes back as an error message and not as an exception,
// so callers check type() before they read the arguments.
QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, 5000);
}

TEST(DesktopFixtureTest, RunsInItsOwnHomeOnTheFixturesDisplay)
{
    EXPECT_FALSE(tarno::test::TestEnv::desktopState().isEmpty());
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Stops the test if there is no screen, since the next lines dereference the pointer.
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1280, 800));
    EXPECT_EQ(QGuiApplication::primaryScreen()->depth(), 24);
    // The fixture's own folders stay out of the test's.
    EXPECT_FALSE(qEnvironmentVariable("XDG_RUNTIME_DIR").startsWith(tarno::test::TestEnv::desktopState()));
    EXPECT_TRUE(qEnvironmentVariable("HOME").startsWith(tarno::test::TestEnv::home()));
}

TEST(DesktopFixtureTest, WindowsGetFocusAndCanTakeItBack)
{
    QLineEdit first;
    first.setWindowTitle(QStringLiteral("first"));
    first.show();
    // Waiting is necessary because X11 grants focus some time after show() returns; the second
    // window must not open before the first has had it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first, 5000));

    QLineEdit second;
    second.setWindowTitle(QStringLiteral("second"));
    second.move(400, 300);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second, 5000));
    EXPECT_FALSE(first.isActiveWindow());

    first.activateWindow();
    // Taking focus back needs the window manager to honour the request, which is what GUI tests
    // with several windows depend on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first, 5000));
    EXPECT_EQ(QApplication::focusWidget(), &first);
    // QTest hands the key events to the widget inside Qt, without the X server. The focus check
    // above is therefore what proves that real keys would land here.
    QTest::keyClicks(&first, QStringLiteral("ok"));
    EXPECT_EQ(first.text(), QStringLiteral("ok"));
}

TEST(DesktopFixtureTest, TheSystemTrayIsAvailable)
{
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
}

TEST(DesktopFixtureTest, TheKeyringIsUnlocked)
{
    // Reads the Locked property of the login collection. A locked one would make a program ask for
    // a password, and no one is there to answer.
    const QDBusMessage reply =
        call(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.secrets"),
             QStringLiteral("/org/freedesktop/secrets/collection/login"),
             QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Properties.Get wraps its result in a variant, so the value is unpacked twice: first the
    // QDBusVariant, then the bool inside it.
    EXPECT_FALSE(reply.arguments().value(0).value<QDBusVariant>().variant().toBool());
}

TEST(DesktopFixtureTest, TheFakeLogindHoldsAnInhibitorWhileItsFdIsOpen)
{
    const QDBusConnection system = QDBusConnection::systemBus();
    ASSERT_TRUE(system.isConnected());
    // A unique name tells this inhibitor apart from others that may be listed on the shared bus.
    const QString who = QStringLiteral("tarno-fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString service = QStringLiteral("org.freedesktop.login1");
    const QString path = QStringLiteral("/org/freedesktop/login1");
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");

    const QDBusMessage inhibit =
        call(system, service, path, manager, QStringLiteral("Inhibit"),
             {QStringLiteral("sleep"), who, QStringLiteral("test"), QStringLiteral("delay")});
    ASSERT_EQ(inhibit.type(), QDBusMessage::ReplyMessage) << inhibit.errorMessage().toStdString();
    // The descriptor is the lock: logind drops an inhibitor when its descriptor is closed. This
    // object therefore has to stay in scope until the list has been read.
    const auto fd = inhibit.arguments().value(0).value<QDBusUnixFileDescriptor>();
    EXPECT_TRUE(fd.isValid());

    const QDBusMessage list = call(system, service, path, manager, QStringLiteral("ListInhibitors"));
    ASSERT_EQ(list.type(), QDBusMessage::ReplyMessage) << list.errorMessage().toStdString();
    // An array of structures with four strings and two unsigned integers. The reading loop below
    // depends on exactly this layout.
    EXPECT_EQ(list.signature(), QStringLiteral("a(ssssuu)"));
    const QDBusArgument inhibitors = list.arguments().value(0).value<QDBusArgument>();
    bool found = false;
    inhibitors.beginArray();
    while (!inhibitors.atEnd()) {
        QString what, name, why, mode;
        uint uid = 0, pid = 0;
        inhibitors.beginStructure();
        // The fields come off the stream in the order of the signature, so all six are read
        // although only three are compared.
        inhibitors >> what >> name >> why >> mode >> uid >> pid;
        inhibitors.endStructure();
        // Purpose and mode are compared along with the name, so an entry that mixed up the
        // arguments of Inhibit would not count.
        found |= name == who && what == QStringLiteral("sleep") && mode == QStringLiteral("delay");
    }
    inhibitors.endArray();
    EXPECT_TRUE(found);
}

TEST(DesktopFixtureTest, NotificationsReachTheLog)
{
    const QString log = qEnvironmentVariable("TARNO_TEST_NOTIFY_LOG");
    ASSERT_FALSE(log.isEmpty());
    // The unique summary keeps entries from other tests or earlier runs in the same log from
    // matching.
    const QString summary =
        QStringLiteral("fixture check ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariantMap hints;
    // Urgency is a single byte in the notification protocol. A plain int would travel as a 32-bit
    // integer, a different D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // The D-Bus types follow from the C++ types of the arguments, so the id to replace has to be
    // 0u, an unsigned value, while the timeout is a signed int.
    const QDBusMessage reply =
        call(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.Notifications"),
             QStringLiteral("/org/freedesktop/Notifications"),
             QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"),
             {QStringLiteral("tarno"), 0u, QString(), summary, QStringLiteral("正文"), QStringList(), hints,
              3000});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();

    const QByteArray expected = summary.toUtf8();
    QByteArray text;
    // The log is written by another process and may lag behind the reply, so the whole file is
    // read again on each attempt. A file that does not exist yet counts as empty.
    const bool logged = QTest::qWaitFor(
        [&] {
            QFile f(log);
            text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return text.contains(expected);
        },
        5000);
    ASSERT_TRUE(logged) << text.constData();
    // Serves only the failure messages: up to 200 bytes, starting 64 bytes ahead of the summary,
    // instead of the whole log.
    const QByteArray line = text.mid(text.indexOf(expected) - 64, 200);
    // Checks the order of the arguments as well: the application name, the id 0, an empty icon,
    // the summary, then the body, whose Chinese text has to arrive as intact UTF-8.
    EXPECT_TRUE(text.contains("Notify \"tarno\" 0 \"\" \"" + expected + "\" \"正文\"")) << line.constData();
    EXPECT_TRUE(text.contains("\"urgency\": 1")) << line.constData();
}

} // namespace
