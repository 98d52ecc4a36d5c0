// What the README says a fresh start, the speech model and mail do, read
// from the README and tried on the program's own classes: the profiles a
// first start makes, the files the model counts as downloaded with, and the
// numbers and folder of "How mail behaves".
#include "TestEnv.h"
#include "mail/ui/EmailViewModel.h"
#include "platform/AppPaths.h"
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

// An unreadable README gives an empty string. No claim can match that, so a test then stops at its
// own hasMatch assertion with the message about the README.
QString readme()
{
    QFile f(TestEnv::sourceDir() + QStringLiteral("/README.md"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The README's text with its line breaks as blanks, so a claim may wrap.
QString readmeProse()
{
    // Just the line break is swapped for a blank, so the indent of a wrapped list item stays as
    // extra blanks. Tests on list items therefore call simplified() on the result.
    return readme().replace(u'\n', u' ');
}

TEST(ReadmeClaims, AFreshStartMakesTheProfilesTheReadmeNames)
{
    // Group 1 is the number as a word and group 2 the first quoted name after it. Rewording this
    // sentence of the README fails the test until the pattern follows.
    static const QRegularExpression claim(
        QStringLiteral(R"re(a fresh start makes (one|two|three|four|five|six) profiles?, "([^"]+)")re"));
    const QRegularExpressionMatch said = claim.match(readmeProse());
    ASSERT_TRUE(said.hasMatch()) << "README.md says how many profiles a fresh start makes";
    const QStringList words{QStringLiteral("one"),  QStringLiteral("two"),  QStringLiteral("three"),
                            QStringLiteral("four"), QStringLiteral("five"), QStringLiteral("six")};
    // The word's place in the list plus one is its number: "three" stands at index 2 and gives 3.
    // The pattern admits the same six words, so indexOf finds one whenever the claim matched.
    const int count = int(words.indexOf(said.captured(1))) + 1;

    // An empty folder without a defaults.json stands for the first start.
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences fresh(defaults);
    const QList<ai::AIServiceProfile>& profiles = fresh.aiServiceProfiles();
    // The count is at least one, so once this assertion holds the list has a first() for the
    // checks below.
    ASSERT_EQ(profiles.size(), count);
    EXPECT_EQ(profiles.first().name, said.captured(2));
    EXPECT_TRUE(profiles.first().isDefault);
}

TEST(ReadmeClaims, TheModelCountsWithTheFilesTheReadmeNames)
{
    // The lazy group ends at the first "is in the folder" or "are in the folder", so it holds the
    // file names and the words between them, but nothing of later sentences.
    static const QRegularExpression claim(
        QStringLiteral(R"re(the model counts as downloaded once (.+?) (?:is|are) in the folder)re"));
    const QRegularExpressionMatch said = claim.match(readmeProse());
    ASSERT_TRUE(said.hasMatch()) << "README.md says which files make the model count as downloaded";
    QStringList files;
    static const QRegularExpression file(QStringLiteral("`([^`]+)`"));
    for (auto it = file.globalMatch(said.captured(1)); it.hasNext();)
        files << it.next().captured(1);
    // With no names the loop at the end would check nothing and pass.
    ASSERT_FALSE(files.isEmpty());
    // Every file of the model's table, so the ones not named are tried too.
    const QStringList all{QStringLiteral("model.onnx"), QStringLiteral("tokens.json"),
                          QStringLiteral("am.mvn"), QStringLiteral("config.yaml")};

    // Builds a new model folder holding just the given files and asks a new downloader whether the
    // model exists there, so one combination leaves nothing behind for the next.
    const auto countsWith = [](const QStringList& present) {
        QTemporaryDir dir;
        platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
        preferences::UserPreferences preferences(defaults);
        const QString folder = dir.filePath(QStringLiteral("model"));
        QDir().mkpath(folder);
        for (const QString& name : present) {
            QFile f(QDir(folder).filePath(name));
            (void)f.open(QIODevice::WriteOnly);
            // One byte keeps the file from being empty; the content is no real model data.
            f.write("x");
        }
        speech::ModelDownloader::Options options;
        options.modelsDirectory = folder;
        speech::ModelDownloader downloader(preferences, options);
        // Lets events the constructor may have queued run before the question is asked.
        QCoreApplication::processEvents();
        return downloader.checkModelExists();
    };
    EXPECT_TRUE(countsWith(files)) << "the files the README names are enough";
    for (const QString& name : files) {
        // The folder holds the other three of the four files, the ones the README leaves out
        // included. A downloader that still counts the model does not need this file, and the
        // README is wrong to name it.
        QStringList without = all;
        without.removeAll(name);
        EXPECT_FALSE(countsWith(without)) << "all but " << name.toStdString();
    }
}

TEST(ReadmeClaims, MailFetchesAndTopsUpByTheNumbersTheReadmeNames)
{
    // List items wrap with an indent.
    const QString prose = readmeProse().simplified();
    struct Claim
    {
        const char* pattern;
        // The program's own constant, compared with the number in group 1 of the pattern.
        int value;
    };
    const Claim claims[] = {
        {R"re(asks the server for the folder's newest (\d+) messages only)re",
         mail::EmailViewModel::defaultPageSize},
        {R"re(Older messages load (\d+) at a time)re", mail::EmailViewModel::defaultPageSize},
        {R"re(fewer than (\d+) cached messages gets another page from the database)re",
         mail::EmailViewModel::backgroundDatabaseBelow},
        {R"re(only a folder with fewer than (\d+) cached messages is also asked on the server)re",
         mail::EmailViewModel::backgroundServerBelow},
    };
    for (const Claim& claim : claims) {
        SCOPED_TRACE(claim.pattern);
        const QRegularExpressionMatch said =
            QRegularExpression(QString::fromUtf8(claim.pattern)).match(prose);
        ASSERT_TRUE(said.hasMatch()) << "README.md says it under \"How mail behaves\"";
        EXPECT_EQ(said.captured(1).toInt(), claim.value);
    }
}

TEST(ReadmeClaims, OpenedAttachmentsGoToTheFolderTheReadmeNames)
{
    static const QRegularExpression claim(QStringLiteral(
        R"re(Attachments you open are written to the session-temporary folder `\$XDG_RUNTIME_DIR/([^`]+)/`)re"));
    const QRegularExpressionMatch said = claim.match(readmeProse().simplified());
    ASSERT_TRUE(said.hasMatch()) << "README.md names the folder of opened attachments";
    // Without the variable the expected path would start at the root folder and the comparison
    // below would mean nothing.
    ASSERT_FALSE(qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty());
    EXPECT_EQ(platform::AppPaths::privateTempDir(),
              qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + said.captured(1));
}

} // namespace
