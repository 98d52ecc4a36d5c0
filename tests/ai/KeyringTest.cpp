#include "LogCapture.h"
#include "TestPrinters.h"
#include "ai/AIRecordCoding.h"
#include "ai/SecretServiceKeyStore.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "platform/SecretStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace tarno;
using ai::AIServiceProfile;
using preferences::UserPreferences;
using platform::DefaultsStore;

namespace {

// What the desktop's keyring holds for a profile, through its own tool.
std::optional<QString> keyringLookup(const QUuid& id)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("com.tarno.ai"),
                QStringLiteral("user"), ai::uuidText(id)});
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

class KeyringTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::SecretStore secrets;
    ai::SecretServiceKeyStore keys{secrets};
    test::LogCapture logs;
    std::unique_ptr<DefaultsStore> store;

    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("TARNO_TEST_DESKTOP"))
            << "needs the desktop fixture's keyring";
        store = std::make_unique<DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
    }

    std::unique_ptr<UserPreferences> open()
    {
        auto prefs = std::make_unique<UserPreferences>(*store, dir.filePath(QStringLiteral("share")),
                                                       static_cast<ai::ApiKeyStore*>(&keys));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !prefs->apiKeysPending(); }, 15000));
        return prefs;
    }

    // The defaults file with its data values decoded.
    QByteArray fileText()
    {
        EXPECT_TRUE(store->flush());
        QFile file(store->filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        for (const QJsonValue& v : QJsonDocument::fromJson(text).object()) {
            if (v.isObject())
                text +=
                    QByteArray::fromBase64(v.toObject().value(QStringLiteral("@data")).toString().toLatin1());
        }
        return text;
    }
};

TEST_F(KeyringTest, AProfileKeyLivesInTheKeyringOnly)
{
    const QString secret = QStringLiteral("sk-keyring-") + QUuid::createUuid().toString(QUuid::Id128);
    AIServiceProfile p = AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
    p.name = QStringLiteral("Keyring");
    p.apiKey = secret;
    {
        auto prefs = open();
        prefs->saveProfile(p);
        ASSERT_TRUE(QTest::qWaitFor([&] { return keyringLookup(p.id) == secret; }, 15000));
    }
    const QByteArray file = fileText();
    EXPECT_TRUE(file.contains("Keyring")) << "the record is there";
    EXPECT_FALSE(file.contains(secret.toUtf8())) << "its key is not";
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();

    // The next start fills the key in from the keyring.
    auto prefs = open();
    const auto& profiles = prefs->aiServiceProfiles();
    const auto it = std::find_if(profiles.begin(), profiles.end(),
                                 [&](const AIServiceProfile& x) { return x.id == p.id; });
    ASSERT_NE(it, profiles.end());
    EXPECT_EQ(it->apiKey, secret);

    prefs->deleteProfile(*it);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keyringLookup(p.id).has_value(); }, 15000))
        << "deleting drops the key";
}

TEST_F(KeyringTest, TheLegacyTokenMovesIntoTheKeyring)
{
    const QString token = QStringLiteral("sk-legacy-") + QUuid::createUuid().toString(QUuid::Id128);
    store->setString(QStringLiteral("aiAPIToken"), token);
    auto prefs = open();
    ASSERT_EQ(prefs->aiServiceProfiles().size(), 1);
    const QUuid id = prefs->aiServiceProfiles().first().id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->contains(QStringLiteral("aiAPIToken")); }, 15000));
    EXPECT_EQ(keyringLookup(id), token);
    EXPECT_FALSE(fileText().contains(token.toUtf8()));
}

} // namespace
