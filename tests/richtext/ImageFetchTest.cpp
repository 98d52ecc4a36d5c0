/*
 * Fetches images over HTTP from a fake server and checks what arrives. The fixture tests first set
 * up replies on that server, then call fetch(), which starts a job and waits for its finished
 * signal. An empty optional means that no signal came in time, while a null image means that the
 * job ended without a picture, so the tests check the two separately. The last test needs no
 * server, since it only asks which addresses are accepted.
 */
#include "richtext/ImageFetch.h"

#include "FakeHttpServer.h"
#include "TestImages.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarno::richtext;
using namespace tarno::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class ImageFetchTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running against a server that is not
    // listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // The image that arrived, or nothing when the fetch never finished.
    std::optional<QImage> fetch(const QString& path, ImageFetchLimits limits = {})
    {
        QObject owner;
        // The job belongs to owner, so it is destroyed on return, also when the wait ran out. The
        // spy is attached after construction, so a signal sent from the constructor would be
        // missed.
        auto* job = new ImageFetch(server.url(path).toString(), &owner, limits);
        QSignalSpy finished(job, &ImageFetch::finished);
        if (!finished.wait(5000))
            return std::nullopt;
        EXPECT_EQ(finished.size(), 1);
        return finished.first().first().value<QImage>();
    }

    FakeHttpServer server;
};

TEST_F(ImageFetchTest, WhateverDecodesIsShownWhateverTheStatus)
{
    server.on("GET", u"/ok.png"_s,
              HttpReply::text(200, pngBytes(40, 20, Qt::red)).withHeader("Content-Type", "image/png"));
    server.on("GET", u"/missing.png"_s, HttpReply::text(404, pngBytes(8, 8, Qt::red)));
    server.on("GET", u"/error.html"_s, HttpReply::text(500, "<html><body>Server error</body></html>"));
    server.on("GET", u"/empty"_s, HttpReply::text(200, {}));

    const auto ok = fetch(u"/ok.png"_s);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), QSize(40, 20));
    const auto missing = fetch(u"/missing.png"_s);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->size(), QSize(8, 8));
    // None of these replies holds a picture, yet the job must still finish.
    for (const QString& path : {u"/error.html"_s, u"/empty"_s, u"/nothing-routed"_s}) {
        const auto image = fetch(path);
        ASSERT_TRUE(image) << path.toStdString();
        EXPECT_TRUE(image->isNull()) << path.toStdString();
    }
}

TEST_F(ImageFetchTest, GivesUpPastTheSizeCap)
{
    // The filler alone is 4000 bytes, so the body passes the cap of 1000 however small the PNG
    // gets.
    const QByteArray big = pngBytes(400, 400, Qt::red) + QByteArray(4000, 'x');
    server.on("GET", u"/declared.png"_s, HttpReply::text(200, big));
    HttpReply chunked = HttpReply::text(200, big);
    // A chunked reply declares no length, so the cap must work on what has arrived: two pieces of
    // 512 make 1024.
    chunked.chunked = true;
    chunked.pieceSize = 512;
    server.on("GET", u"/chunked.png"_s, chunked);
    const ImageFetchLimits small{1000, 5s};
    for (const QString& path : {u"/declared.png"_s, u"/chunked.png"_s}) {
        const auto image = fetch(path, small);
        ASSERT_TRUE(image) << path.toStdString();
        EXPECT_TRUE(image->isNull()) << path.toStdString();
    }
}

TEST_F(ImageFetchTest, GivesUpAfterTheTimeout)
{
    server.on("GET", u"/hang.png"_s, HttpReply::hanging());
    // The job's 100 ms run out long before the five seconds that fetch() waits.
    const auto image = fetch(u"/hang.png"_s, ImageFetchLimits{1024 * 1024, 100ms});
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isNull());
}

TEST_F(ImageFetchTest, FollowsWebRedirectsOnly)
{
    server.on("GET", u"/img.png"_s, HttpReply::text(200, pngBytes(3, 3, Qt::red)));
    server.on("GET", u"/moved"_s,
              HttpReply::text(302, {}).withHeader("Location", server.url(u"/img.png"_s).toEncoded()));
    server.on("GET", u"/to-file"_s, HttpReply::text(302, {}).withHeader("Location", "file:///etc/hostname"));
    const auto moved = fetch(u"/moved"_s);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->size(), QSize(3, 3));
    const auto toFile = fetch(u"/to-file"_s);
    ASSERT_TRUE(toFile);
    EXPECT_TRUE(toFile->isNull());
}

TEST(ImageFetch, OnlyWebAddressesAreFetched)
{
    EXPECT_TRUE(ImageFetch::isFetchable(u"http://127.0.0.1:8080/a.png"_s));
    // The scheme is matched without regard to case.
    EXPECT_TRUE(ImageFetch::isFetchable(u"HTTPS://example.com/a.png"_s));
    for (const QString& no :
         {u"file:///etc/passwd"_s, u"data:image/png;base64,AAAA"_s, u"ftp://example.com/a"_s, u"a.png"_s,
          u""_s, u"http://"_s, u"qrc:/WebLibs/katex/fonts/x.woff2"_s})
        EXPECT_FALSE(ImageFetch::isFetchable(no)) << no.toStdString();
}

} // namespace
