/*
 * Rewrites OpenAI-style chat messages, whose content is a string or a list of typed parts, into
 * the forms used for DashScope, Claude and Gemini. It also pulls out the system texts, and the
 * text and images of the last user turn, for requests that carry them separately. The functions
 * keep no state and build new values from their arguments. They lean on Qt's lenient JSON access:
 * a value of the wrong type reads as an empty object, array or string, so malformed parts are
 * skipped or passed through instead of raising an error.
 */
#include "ai/ProviderMessages.h"

#include <optional>

namespace tarno::ai {
namespace {

// "url" of the part's kind-named object, when it is a string.
std::optional<QString> partUrl(const QJsonObject& part, const QString& kind)
{
    // The kind is also the key of the nested object, as in
    // {"type":"image_url","image_url":{"url":"…"}}. A bare string under that key yields nothing.
    const QJsonValue inner = part.value(kind);
    if (!inner.isObject())
        return std::nullopt;
    const QJsonValue url = inner.toObject().value(QStringLiteral("url"));
    if (!url.isString())
        return std::nullopt;
    return url.toString();
}

// Doesn't look at the part's "type"; a caller that cares, such as claudeContent(), has to test it
// first.
std::optional<QString> imageUrl(const QJsonValue& part)
{
    return partUrl(part.toObject(), QStringLiteral("image_url"));
}

// Scans backwards so that the newest user turn wins. Entries that aren't objects have no role and
// are passed over.
std::optional<QJsonObject> lastUserMessage(const QJsonArray& messages)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject m = messages.at(i).toObject();
        if (m.value(QStringLiteral("role")).toString() == u"user")
            return m;
    }
    return std::nullopt;
}

} // namespace

// "data:image/png;base64,AAAA" gives "AAAA". Both tests are needed: an ordinary link may contain a
// comma and must come back whole, as must a string without one.
QString dataURLPayload(const QString& url)
{
    const qsizetype comma = url.indexOf(u',');
    return url.startsWith(u"data:") && comma >= 0 ? url.mid(comma + 1) : url;
}

// Starts from a copy so that the role and other fields survive; only "content" is replaced. A
// string becomes a list with one text part, and content that is neither string nor list stays as
// it was.
QJsonObject dashScopeMessage(const QJsonObject& message)
{
    const QJsonValue content = message.value(QStringLiteral("content"));
    QJsonObject out = message;
    if (content.isString()) {
        out.insert(QStringLiteral("content"),
                   QJsonArray{QJsonObject{{QStringLiteral("text"), content.toString()}}});
    } else if (content.isArray()) {
        QJsonArray parts;
        for (const QJsonValue& part : content.toArray())
            parts.append(dashScopeContentPart(part));
        out.insert(QStringLiteral("content"), parts);
    }
    return out;
}

// Drops the "type" key and names the part by its medium: {"type":"text","text":"hi"} becomes
// {"text":"hi"}. Anything not recognised passes unchanged, including parts already in the target
// form, so converting twice does no harm.
QJsonValue dashScopeContentPart(const QJsonValue& part)
{
    if (!part.isObject())
        return part;
    const QJsonObject o = part.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    if (type == u"text" && o.value(QStringLiteral("text")).isString())
        return QJsonObject{{QStringLiteral("text"), o.value(QStringLiteral("text")).toString()}};
    if (type == u"image_url") {
        if (const auto url = partUrl(o, type))
            return QJsonObject{{QStringLiteral("image"), *url}};
    }
    if (type == u"audio_url") {
        if (const auto url = partUrl(o, type))
            return QJsonObject{{QStringLiteral("audio"), *url}};
    }
    if (type == u"video_url") {
        if (const auto url = partUrl(o, type))
            return QJsonObject{{QStringLiteral("video"), QJsonArray{*url}}};
    }
    return part;
}

// Only image_url parts with a usable URL are rebuilt; string content and all other parts go
// through untouched and in their order.
QJsonValue claudeContent(const QJsonValue& content)
{
    if (!content.isArray())
        return content;
    QJsonArray out;
    for (const QJsonValue& value : content.toArray()) {
        const QJsonObject part = value.toObject();
        const auto url =
            part.value(QStringLiteral("type")).toString() == u"image_url" ? imageUrl(part) : std::nullopt;
        if (!url) {
            out.append(value);
            continue;
        }
        QJsonObject source;
        const qsizetype comma = url->indexOf(u',');
        const qsizetype marker = url->indexOf(u";base64,");
        // For "data:image/png;base64,AAAA" the marker is at 14 and the first comma at 21, which is
        // 14 + 7; the media type is then the 9 characters from 5, "image/png", and the data starts
        // at 22. Requiring the first comma to be the marker's own makes sure ";base64," was found
        // in the header and not later in the URL.
        if (url->startsWith(u"data:") && marker > 0 && comma == marker + 7) {
            source = {{QStringLiteral("type"), QStringLiteral("base64")},
                      {QStringLiteral("media_type"), url->mid(5, marker - 5)},
                      {QStringLiteral("data"), url->mid(comma + 1)}};
        } else {
            // Web links land here, and so does a data URL that isn't marked as base64.
            source = {{QStringLiteral("type"), QStringLiteral("url")}, {QStringLiteral("url"), *url}};
        }
        out.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                               {QStringLiteral("source"), source}});
    }
    return out;
}

QJsonArray geminiContents(const QJsonArray& messages)
{
    QJsonArray contents;
    for (const QJsonValue& value : messages) {
        const QJsonObject m = value.toObject();
        const QJsonValue role = m.value(QStringLiteral("role"));
        // A message without a string role is left out entirely, whatever its content.
        if (!role.isString())
            continue;
        QJsonArray parts;
        const QJsonValue content = m.value(QStringLiteral("content"));
        if (content.isString()) {
            parts.append(QJsonObject{{QStringLiteral("text"), content.toString()}});
        } else if (content.isArray()) {
            for (const QJsonValue& element : content.toArray()) {
                // Text is tried first and the part's "type" is not consulted, so a part holding
                // both a text and an image contributes only the text.
                const QJsonValue text = element.toObject().value(QStringLiteral("text"));
                if (text.isString()) {
                    parts.append(QJsonObject{{QStringLiteral("text"), text.toString()}});
                } else if (const auto url = imageUrl(element)) {
                    const qsizetype comma = url->indexOf(u',');
                    const bool dataURL = url->startsWith(u"data:") && comma >= 0;
                    // "data:image/jpeg;base64,…" names its type; PNG otherwise.
                    QString mime = dataURL ? url->mid(5, comma - 5).section(u';', 0, 0) : QString();
                    // This also covers a data URL that names no type: "data:;base64,AAAA" is cut
                    // down to an empty string and becomes PNG.
                    if (!mime.startsWith(u"image/"))
                        mime = QStringLiteral("image/png");
                    parts.append(QJsonObject{{QStringLiteral("inline_data"),
                                              QJsonObject{{QStringLiteral("mime_type"), mime},
                                                          {QStringLiteral("data"), dataURLPayload(*url)}}}});
                }
            }
        }
        // Every role other than "user" turns into "model", "system" included, so system messages
        // must be taken out with splitSystemMessages() beforehand if they aren't to appear as
        // model turns.
        contents.append(
            QJsonObject{{QStringLiteral("role"),
                         role.toString() == u"user" ? QStringLiteral("user") : QStringLiteral("model")},
                        {QStringLiteral("parts"), parts}});
    }
    return contents;
}

// Collects system texts from anywhere in the conversation, in order, one entry per string or text
// part. The remaining messages keep their order and are not altered; non-text parts of a system
// message are dropped.
SystemSplit splitSystemMessages(const QJsonArray& messages)
{
    SystemSplit out;
    for (const QJsonValue& value : messages) {
        const QJsonObject message = value.toObject();
        if (message.value(QStringLiteral("role")).toString() != u"system") {
            out.messages.append(value);
            continue;
        }
        const QJsonValue content = message.value(QStringLiteral("content"));
        if (content.isString()) {
            out.system.append(content.toString());
            continue;
        }
        // Missing or null content reads as an empty array and adds nothing.
        for (const QJsonValue& part : content.toArray()) {
            const QJsonValue text = part.toObject().value(QStringLiteral("text"));
            if (text.isString())
                out.system.append(text.toString());
        }
    }
    return out;
}

// Text parts "a" and "b" come back as "a\nb". When the last user turn holds only images the result
// is empty; there is no fallback to an earlier turn.
QString lastUserText(const QJsonArray& messages)
{
    const auto message = lastUserMessage(messages);
    if (!message)
        return QString();
    const QJsonValue content = message->value(QStringLiteral("content"));
    if (content.isString())
        return content.toString();
    QStringList texts;
    for (const QJsonValue& part : content.toArray()) {
        const QJsonValue text = part.toObject().value(QStringLiteral("text"));
        if (text.isString())
            texts.append(text.toString());
    }
    return texts.join(u'\n');
}

// Uses the same message as lastUserText(), so text and pictures belong to one turn. String content
// reads as an empty array and therefore gives no images; data URLs are reduced to their payload.
QStringList lastUserImages(const QJsonArray& messages)
{
    QStringList images;
    const auto message = lastUserMessage(messages);
    if (!message)
        return images;
    for (const QJsonValue& part : message->value(QStringLiteral("content")).toArray()) {
        if (const auto url = imageUrl(part))
            images.append(dataURLPayload(*url));
    }
    return images;
}

} // namespace tarno::ai
