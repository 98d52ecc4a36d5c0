#include "mail/store/EmailImageDisplayPreferences.h"

#include "TestEnv.h"
#include "platform/DefaultsStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;

namespace {

TEST(EmailImageDisplayPreferencesTest, RememberedChoiceCoversAddressAndDomain)
{
    const QString file = test::TestEnv::home() + QStringLiteral("/prefs-a.json");
    platform::DefaultsStore defaults(file);
    EmailImageDisplayPreferences prefs(defaults);
    prefs.setPreference(true, QStringLiteral("Alice@Example.COM"), false);
    EXPECT_TRUE(prefs.preferences().isEmpty());
    prefs.setPreference(true, QStringLiteral("Alice@Example.COM"), true);
    prefs.setPreference(false, QStringLiteral("bob@other.org"), true);
    const QHash<QString, bool> expected{{QStringLiteral("alice@example.com"), true},
                                        {QStringLiteral("example.com"), true},
                                        {QStringLiteral("bob@other.org"), false},
                                        {QStringLiteral("other.org"), false}};
    EXPECT_EQ(prefs.preferences(), expected);
    ASSERT_TRUE(defaults.flush());
    platform::DefaultsStore reread(file);
    EXPECT_EQ(EmailImageDisplayPreferences(reread).preferences(), expected);

    EXPECT_EQ(EmailImageDisplayPreferences::extractDomain(QStringLiteral("a@B.c@d")), QStringLiteral("b.c@d"));
    EXPECT_FALSE(EmailImageDisplayPreferences::extractDomain(QStringLiteral("nobody")));
    EXPECT_FALSE(EmailImageDisplayPreferences::extractDomain(QStringLiteral("trailing@")));
}

TEST(EmailImageDisplayPreferencesTest, UnreadableValueIsKeptAsideBeforeTheNextWrite)
{
    platform::DefaultsStore defaults(test::TestEnv::home() + QStringLiteral("/prefs-b.json"),
                                     test::TestEnv::home() + QStringLiteral("/records-b"));
    defaults.setBytes(QStringLiteral("emailImageDisplayPreferences"), QByteArray("{\"a\": \"yes\"}"));
    EmailImageDisplayPreferences prefs(defaults);
    EXPECT_TRUE(prefs.preferences().isEmpty());
    prefs.setPreference(true, QStringLiteral("x@y.z"), true);
    EXPECT_EQ(prefs.preferences().size(), 2);
    QFile aside(test::TestEnv::home() + QStringLiteral("/records-b/emailImageDisplayPreferences.unreadable.json"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << aside.fileName().toStdString();
    EXPECT_EQ(aside.readAll(), QByteArray("{\"a\": \"yes\"}"));
}

} // namespace
