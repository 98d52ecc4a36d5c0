#include "platform/Log.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(logExcerpt(u"短"), u"短...");
    EXPECT_EQ(logExcerpt(QString(60, u'字')), QString(50, u'字') + QStringLiteral("..."));
    const QString emoji = QString(49, u'a') + QStringLiteral("😀b");
    EXPECT_EQ(logExcerpt(emoji), QString(49, u'a') + QStringLiteral("..."));
}
