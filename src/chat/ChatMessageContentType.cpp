/*
 * Translates content types to and from their stored strings, using one table for both directions.
 */
#include "chat/ChatMessageContentType.h"

#include "platform/RawValues.h"

namespace tarno::chat {
namespace {

// These strings are part of stored records: after renaming one, messages and attachments saved
// under the old word would no longer decode. A new enumerator needs its row here.
constexpr auto kChatMessageContentTypeRawValues = rawValueTable<ChatMessageContentType>({
    {ChatMessageContentType::text, u"text"},
    {ChatMessageContentType::image, u"image"},
    {ChatMessageContentType::audio, u"audio"},
    {ChatMessageContentType::video, u"video"},
    {ChatMessageContentType::mixed, u"mixed"},
});

} // namespace

QString rawValue(ChatMessageContentType type)
{
    return rawValueIn(kChatMessageContentTypeRawValues, type, u"text").toString();
}

std::optional<ChatMessageContentType> contentTypeFromRaw(QStringView raw)
{
    return fromRawIn(kChatMessageContentTypeRawValues, raw);
}

} // namespace tarno::chat
