#include "platform/Log.h"

#include "TestPrinters.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

using tarno::logExcerpt;
using tarno::maskSecret;
using tarno::redactedUrl;

TEST(LogRedaction, UrlsKeepNoSecrets)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("https://user:pw@api.example.com:8443/v1/chat?key=sk-1#x"),
         QStringLiteral("https://api.example.com:8443/v1/chat")},
        {QStringLiteral("http://127.0.0.1:11434/api/generate"), QStringLiteral("http://127.0.0.1:11434/api/generate")},
        // Typed without a scheme, as endpoints often are.
        {QStringLiteral("api.example.com/v1?key=sk-secret"), QStringLiteral("api.example.com/v1")},
        {QStringLiteral("bob@api.example.com/v1#frag"), QStringLiteral("api.example.com/v1")},
        {QStringLiteral("api.example.com/v1/@handle"), QStringLiteral("api.example.com/v1/@handle")},
        {QStringLiteral("?key=only"), QStringLiteral("<invalid url>")},
        {QString(), QStringLiteral("<invalid url>")},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(redactedUrl(url), expected) << url.toStdString();
}

TEST(LogRedaction, SecretsShowOnlyTheirEnds)
{
    EXPECT_EQ(maskSecret(u"sk-abcdef123456"), u"sk-a…3456");
    EXPECT_EQ(maskSecret(u"short"), u"***");
}

TEST(LogRedaction, UserTextsStopAtFiftyCharactersWithoutSplittingOne)
{
    // A text that was not cut shows whole, without the marks of a cut.
    EXPECT_EQ(logExcerpt(u"短"), u"短");
    EXPECT_EQ(logExcerpt(u""), u"");
    EXPECT_EQ(logExcerpt(QString(50, u'字')), QString(50, u'字'));
    EXPECT_EQ(logExcerpt(QString(60, u'字')), QString(50, u'字') + QStringLiteral("...（长度: 60）"));
    // Fifty characters of more than fifty UTF-16 units are still whole.
    const QString fifty = QString(49, u'a') + QStringLiteral("👍🏽");
    EXPECT_EQ(logExcerpt(fifty), fifty);
    // Characters as a person counts them: an emoji with its skin tone is one.
    const QString emoji = QString(49, u'a') + QStringLiteral("👍🏽b");
    EXPECT_EQ(logExcerpt(emoji), QString(49, u'a') + QStringLiteral("👍🏽...（长度: 51）"));
}

// A block of lines reads as the same lines written one by one, on standard
// output and in a sink.
TEST(LogOutput, LinesWrittenTogetherReadAsSingleLines)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(::dup2(file.handle(), STDOUT_FILENO), 0);
    tarno::logText(u"first");
    tarno::logTexts({QStringLiteral("  [0] 服务 - ID: A"), QString(), QStringLiteral("😀 [T] last")});
    tarno::logTexts({});
    tarno::logLine(u"✅", u"T", u"done");
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    file.seek(0);
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("first\n  [0] 服务 - ID: A\n\n😀 [T] last\n✅ [T] done\n"));

    QStringList seen;
    const tarno::LogSink previous = tarno::setLogSink([&seen](const QString& line) { seen.append(line); });
    tarno::logTexts({QStringLiteral("a"), QStringLiteral("b")});
    tarno::setLogSink(previous);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(tarno::logLineText(u"🔍", u"UserPreferences", u"x"), u"🔍 [UserPreferences] x");
}
