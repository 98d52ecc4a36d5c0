/*
 * Feeds hand-written JSON replies to the decoder and checks which it accepts, then checks which
 * stream URL is picked from an accepted reply. Both tests are tables of a body and its expected
 * outcome, and the body is printed on failure so the broken row can be told from the rest.
 */
#include "video/LinkResolver.h"

#include <gtest/gtest.h>

namespace tarno::video {
namespace {

TEST(LinkResolver, StrictDecoding)
{
    // An empty medias list decodes but a missing one fails, and one bad entry fails the whole
    // reply. Null counts as absent for width and title and unknown keys are ignored, while a wrong
    // type (duration 12.5, width as a string) is an error.
    const struct
    {
        const char* body;
        bool ok;
    } cases[] = {
        {R"({"medias":[{"type":"video","url":"https://a/v.mp4"}]})", true},
        {R"({"medias":[]})", true},
        {R"({"title":"t"})", false},
        {R"({"medias":[{"type":"video"}]})", false},
        {R"({"medias":[{"url":"u"}]})", false},
        {R"({"medias":[{"type":"video","url":"u"},{"url":"u"}]})", false},
        {R"({"medias":[{"type":"video","url":"u"}],"duration":12.5})", false},
        {R"({"medias":[{"type":"video","url":"u","width":"1080"}]})", false},
        {R"({"medias":[{"type":"video","url":"u","width":null}],"title":null})", true},
        {R"({"medias":[{"type":"video","url":"u","extra":1}],"other":{}})", true},
        {R"(not json)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoInfoResponse::decode(QByteArray(c.body)).ok(), c.ok) << c.body;
    // The leading spaces must survive, since decoding does not trim the url.
    const auto minimal = VideoInfoResponse::decode(R"({"medias":[{"type":"video","url":"  x"}],"duration":30})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal.value().medias[0].url, QStringLiteral("  x"));
    EXPECT_FALSE(minimal.value().medias[0].width);
    EXPECT_EQ(minimal.value().duration, 30);
    EXPECT_FALSE(minimal.value().title);
}

TEST(LinkResolver, StreamSelection)
{
    // Width decides first: 1920 without a bandwidth beats 1280 at 9000000. Bandwidth breaks a tie
    // in width, a full tie keeps the first entry, and a missing width ranks below 1. The type must
    // be exactly "video", so "Video" and "videos" leave nothing to choose.
    const struct
    {
        const char* body;
        std::optional<QString> chosen;
    } cases[] = {
        {R"({"medias":[{"type":"video","url":"a","width":1280,"bandwidth":9000000},{"type":"video","url":"b","width":1920}]})", QStringLiteral("b")},
        {R"({"medias":[{"type":"video","url":"a","width":1920,"bandwidth":800000},{"type":"video","url":"b","width":1920,"bandwidth":1500000}]})", QStringLiteral("b")},
        {R"({"medias":[{"type":"video","url":"a"},{"type":"video","url":"b","width":1}]})", QStringLiteral("b")},
        {R"({"medias":[{"type":"video","url":"a","width":5},{"type":"video","url":"b","width":5}]})", QStringLiteral("a")},
        {R"({"medias":[{"type":"Video","url":"a"},{"type":"videos","url":"b"},{"type":"audio","url":"c"}]})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto response = VideoInfoResponse::decode(QByteArray(c.body));
        ASSERT_TRUE(response) << c.body;
        EXPECT_EQ(selectVideoMediaURL(response.value()), c.chosen) << c.body;
    }
}

} // namespace
} // namespace tarno::video
