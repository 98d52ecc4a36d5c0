// What the README says a fresh start and the speech model do, read from the
// README and tried on the program's own classes: the profiles a first start
// makes, and the files the model counts as downloaded with.
#include "TestEnv.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"
#include "speech/ModelDownloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace tarno;
using tarno::test::TestEnv;

QString readme()
{
    QFile f(TestEnv::sourceDir() + QStringLiteral("/README.md"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The README's text with its line breaks as blanks, so a claim may wrap.
QString readmeProse()
{
    return readme().replace(u'\n', u' ');
}

TEST(ReadmeClaims, AFreshStartMakesTheProfilesTheReadmeNames)
{
    static const QRegularExpression claim(
        QStringLiteral(R"re(a fresh start makes (one|two|three|four|five|six) profiles?, "([^"]+)")re"));
    const QRegularExpressionMatch said = claim.match(readmeProse());
    ASSERT_TRUE(said.hasMatch()) << "README.md says how many profiles a fresh start makes";
    const QStringList words{QStringLiteral("one"),  QStringLiteral("two"),  QStringLiteral("three"),
                            QStringLiteral("four"), QStringLiteral("five"), QStringLiteral("six")};
    const int count = int(words.indexOf(said.captured(1))) + 1;

    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences fresh(defaults);
    const QList<ai::AIServiceProfile>& profiles = fresh.aiServiceProfiles();
    ASSERT_EQ(profiles.size(), count);
    EXPECT_EQ(profiles.first().name, said.captured(2));
    EXPECT_TRUE(profiles.first().isDefault);
}

TEST(ReadmeClaims, TheModelCountsWithTheFilesTheReadmeNames)
{
    static const QRegularExpression claim(
        QStringLiteral(R"re(the model counts as downloaded once (.+?) (?:is|are) in the folder)re"));
    const QRegularExpressionMatch said = claim.match(readmeProse());
    ASSERT_TRUE(said.hasMatch()) << "README.md says which files make the model count as downloaded";
    QStringList files;
    static const QRegularExpression file(QStringLiteral("`([^`]+)`"));
    for (auto it = file.globalMatch(said.captured(1)); it.hasNext();)
        files << it.next().captured(1);
    ASSERT_FALSE(files.isEmpty());
    // Every file of the model's table, so the ones not named are tried too.
    const QStringList all{QStringLiteral("model.onnx"), QStringLiteral("tokens.json"),
                          QStringLiteral("am.mvn"), QStringLiteral("config.yaml")};

    const auto countsWith = [](const QStringList& present) {
        QTemporaryDir dir;
        platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
        preferences::UserPreferences preferences(defaults);
        const QString folder = dir.filePath(QStringLiteral("model"));
        QDir().mkpath(folder);
        for (const QString& name : present) {
            QFile f(QDir(folder).filePath(name));
            (void)f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        speech::ModelDownloader::Options options;
        options.modelsDirectory = folder;
        speech::ModelDownloader downloader(preferences, options);
        QCoreApplication::processEvents();
        return downloader.checkModelExists();
    };
    EXPECT_TRUE(countsWith(files)) << "the files the README names are enough";
    for (const QString& name : files) {
        QStringList without = all;
        without.removeAll(name);
        EXPECT_FALSE(countsWith(without)) << "all but " << name.toStdString();
    }
}

} // namespace
