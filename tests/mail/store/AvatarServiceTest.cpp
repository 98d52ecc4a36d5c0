/*
 * Checks avatar lookup from address to picture: a pure drawing and host-name part, then the
 * network part against a local TLS server. A lookup tries memory and disk, then a Gravatar
 * request, then a logo request, and ends with an identicon drawn from the address hash. The
 * fixture points both base URLs at the server, so the list of recorded requests shows which steps
 * ran. The disk folder is shared by the fixture's tests and is emptied before each one.
 */
#include "mail/store/AvatarService.h"

#include "FakeHttpServer.h"
#include "TestEnv.h"
#include "TestImages.h"
#include "mail/store/MailSettings.h"
#include "platform/DefaultsStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;

namespace {

// What the identicon must hold at (x, y), worked out per pixel from the
// hash: cells of size/5 counted from the bottom edge, mirrored columns.
QRgb expectedPixel(const QString& address, int size, int x, int y)
{
    const QByteArray hex = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex();
    // The channels are the character codes of hex digits, not their values: '0' gives 48 and 'f'
    // gives 102. No channel exceeds 102, so the background can't be mistaken for a white cell.
    const QRgb background = qRgb(uchar(hex[0]), uchar(hex[1]), uchar(hex[2]));
    const int cell = size / 5;
    // Below 5 pixels a cell has no width; returning here also keeps the divisions below from
    // dividing by zero.
    if (cell == 0)
        return background;
    const int fromBottom = size - 1 - y;
    const int row = fromBottom / cell;
    const int column = x / cell;
    // Pixels left over by size / 5 fall here: at size 32 a cell is 6 wide, so x = 30 gives column
    // 5, outside the pattern.
    if (row > 4 || column > 4)
        return background;
    // Columns 3 and 4 repeat 1 and 0, so five rows of three use hex digits 0 to 14. An even
    // character code means white: '0' (48) and 'b' (98) do, 'a' (97) doesn't.
    const int c = column <= 2 ? column : 4 - column;
    return uchar(hex[3 * row + c]) % 2 == 0 ? qRgb(255, 255, 255) : background;
}

TEST(AvatarServiceIdenticonTest, PixelsFollowTheHash)
{
    // Size 4 has no cells, 32 leaves a remainder and 100 divides evenly into cells of 20. The
    // mixed-case address with non-ASCII letters shows that the hash takes the UTF-8 bytes as
    // typed, without lower-casing.
    for (const auto& [address, size] : {std::pair{QStringLiteral("a@example.com"), 4},
                                        std::pair{QStringLiteral("someone@example.org"), 32},
                                        std::pair{QStringLiteral("Zhang.San@例子.cn"), 100}}) {
        SCOPED_TRACE(size);
        const QImage image = AvatarService::generateIdenticon(address, size);
        ASSERT_EQ(image.size(), QSize(size, size));
        // Counted rather than checked one by one, so a wrong drawing gives one failure instead of
        // up to 10000.
        int mismatches = 0;
        int white = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb expected = expectedPixel(address, size, x, y);
                if (image.pixel(x, y) != expected)
                    ++mismatches;
                if (qRed(expected) == 255 && qGreen(expected) == 255)
                    ++white;
            }
        }
        EXPECT_EQ(mismatches, 0);
        if (size >= 5) {
            EXPECT_GT(white, 0) << "the pattern is drawn";
        }
    }
    // At 32 the 2-point strip along the right and top edges keeps the background.
    const QImage image = AvatarService::generateIdenticon(QStringLiteral("someone@example.org"), 32);
    const QRgb background = image.pixel(31, 31);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(image.pixel(30, i), background);
        EXPECT_EQ(image.pixel(31, i), background);
        EXPECT_EQ(image.pixel(i, 0), background);
        EXPECT_EQ(image.pixel(i, 1), background);
    }
    EXPECT_EQ(AvatarService::md5Hex(QStringLiteral("abc")), u"900150983cd24fb0d6963f7d28e17f72");
}

TEST(AvatarServiceIdenticonTest, LogoHostIsAHostNameOrNothing)
{
    // The host is what follows the last @, or the whole text when there is none. Its case is kept
    // and non-ASCII names become their ACE form; text that would alter the request path, such as a
    // slash or "..", gives nothing.
    const struct
    {
        const char* address;
        std::optional<QString> host;
    } cases[] = {
        {"a@Example.com", QStringLiteral("Example.com")},
        {"no-at-sign", QStringLiteral("no-at-sign")},
        {"a@b@sub.example.org", QStringLiteral("sub.example.org")},
        {"a@例子.中国", QString::fromLatin1(QUrl::toAce(QStringLiteral("例子.中国")))},
        {"a@x/../y?z", std::nullopt},
        {"a@", std::nullopt},
        {"a@exa mple.com", std::nullopt},
        {"a@..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(AvatarService::logoHost(QString::fromUtf8(c.address)), c.host);
    }
}

class AvatarServiceTest : public ::testing::Test
{
protected:
    QTemporaryDir certs;
    FakeHttpServer server;
    platform::DefaultsStore defaults{test::TestEnv::home() + QStringLiteral("/avatar-defaults.json")};
    std::optional<test::TestCertificates> tls;
    QString folder = test::TestEnv::home() + QStringLiteral("/.cache/tarno/EmailAvatars");

    void SetUp() override
    {
        tls = test::TestCertificates::generate(certs.path());
        ASSERT_TRUE(tls);
        ASSERT_TRUE(server.listenTls(tls->certificate, tls->privateKey));
        // The port is known only once the server listens, so the URLs are set after listenTls.
        const QString base = QStringLiteral("https://localhost:%1").arg(server.port());
        defaults.setString(QString::fromLatin1(mailSettings::gravatarBaseURL.key), base);
        defaults.setString(QString::fromLatin1(mailSettings::logoBaseURL.key), base + QStringLiteral("/logo"));
        // A picture left by an earlier test would be served from disk and the expected request
        // would never arrive.
        QDir(folder).removeRecursively();
    }

    // Each call starts with empty memory but the same settings and disk folder, which lets a test
    // tell a disk hit from a memory hit.
    std::unique_ptr<AvatarService> service()
    {
        auto s = std::make_unique<AvatarService>(defaults);
        s->setSslConfiguration(tls->trustingConfiguration());
        return s;
    }

    // The outer optional says whether the callback has run, the inner one whether it brought an
    // image. A timeout fails the test and returns no image.
    static std::optional<QImage> lookup(AvatarService& service, const QString& address, int size)
    {
        std::optional<std::optional<QImage>> out;
        QObject context;
        service.fetchAvatar(address, size, &context, [&](std::optional<QImage> image) { out = std::move(image); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
        return out.value_or(std::nullopt);
    }

    QStringList targets() const
    {
        QStringList out;
        for (const auto& r : server.requests())
            out << QString::fromUtf8(r.target);
        return out;
    }
};

TEST_F(AvatarServiceTest, GravatarHitIsCachedInMemoryAndOnDisk)
{
    const QString address = QStringLiteral(" Alice@Example.com");
    // The request uses the hash of the trimmed, lower-cased address, while the file name below
    // uses the hash of the address as typed.
    const QString hash = AvatarService::md5Hex(QStringLiteral("alice@example.com"));
    server.route(HttpMatch::exact("GET", QStringLiteral("/avatar/") + hash),
                 HttpReply(200, {{"Content-Type", "image/png"}}, test::pngBytes(64, 64, Qt::red)));
    auto avatars = service();
    const auto image = lookup(*avatars, address, 64);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(10, 10), QColor(Qt::red));
    // d=404 makes Gravatar answer 404 for an unknown address instead of sending a default picture,
    // so a miss can be recognised.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/avatar/") + hash + QStringLiteral("?s=64&d=404")});
    const QString file = folder + u'/' + AvatarService::md5Hex(address) + QStringLiteral("-64.png");
    EXPECT_EQ(avatars->diskPath(address, 64), file);
    // The file may appear after the callback. Waiting until it decodes ensures that the new
    // service below finds a complete picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QImage(file).isNull(); }, 10000)) << file.toStdString();

    EXPECT_TRUE(lookup(*avatars, address, 64)) << "memory";
    EXPECT_EQ(lookup(*service(), address, 64)->pixelColor(1, 1), QColor(Qt::red)) << "disk";
    // Still the first request alone, so neither of the two lookups above reached the server.
    EXPECT_EQ(server.requests().size(), 1);

    // Another size is another entry and another request.
    ASSERT_TRUE(lookup(*avatars, address, 32));
    EXPECT_EQ(targets().last(), QStringLiteral("/avatar/") + hash + QStringLiteral("?s=32&d=404"));
}

TEST_F(AvatarServiceTest, MissesGoOnToTheLogoThenTheIdenticon)
{
    server.route(HttpMatch::exact("GET", QStringLiteral("/logo/example.com")),
                 HttpReply(200, {}, test::pngBytes(16, 16, Qt::blue)));
    // A 200 reply whose body doesn't decode must count as a miss, just like a 404.
    server.route(HttpMatch::prefix("GET", QStringLiteral("/avatar/") +
                                              AvatarService::md5Hex(QStringLiteral("bob@other.org"))),
                 HttpReply::text(200, "not an image"));
    auto avatars = service();

    const auto logo = lookup(*avatars, QStringLiteral("a@example.com"), 40);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(targets().last(), u"/logo/example.com") << "after the Gravatar 404";

    const struct
    {
        const char* address;
        QStringList logoRequests;
    } cases[] = {
        {"bob@other.org", {QStringLiteral("/logo/other.org")}},
        {"a@x/../y?z", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const QString address = QString::fromUtf8(c.address);
        // Requests pile up over the whole test; the count taken here separates this case's own.
        const qsizetype before = server.requests().size();
        const auto image = lookup(*avatars, address, 40);
        ASSERT_TRUE(image);
        // QImage's == is false for differing formats, so both sides are brought to one format and
        // only the pixels decide.
        EXPECT_EQ(image->convertToFormat(QImage::Format_RGB32),
                  AvatarService::generateIdenticon(address, 40).convertToFormat(QImage::Format_RGB32));
        const QStringList sent = targets().mid(before);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_TRUE(sent.first().startsWith(u"/avatar/"));
        EXPECT_EQ(sent.mid(1), c.logoRequests);
        const QString file = avatars->diskPath(address, 40);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QImage(file).isNull(); }, 10000)) << "the identicon is kept";
    }
}

} // namespace
