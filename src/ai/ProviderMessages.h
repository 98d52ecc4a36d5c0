#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace tarno::ai {

// Conversions of OpenAI-style messages ({"role", "content"}, the content a
// text or a list of parts: {"type": "text", "text"}, {"type": "image_url",
// "image_url": {"url"}}, audio_url, video_url) into the forms of the
// providers that take another one. Images arrive as data URLs
// ("data:image/png;base64,…") or addresses.

// DashScope's own API: {"text"}, {"image": url}, {"audio": url},
// {"video": [url]}; a text content becomes one text part.
QJsonObject dashScopeMessage(const QJsonObject& message);
QJsonValue dashScopeContentPart(const QJsonValue& part);

// Anthropic's messages: image parts become image blocks with a base64 or an
// address source; other parts and text contents stay.
QJsonValue claudeContent(const QJsonValue& content);

// Gemini's "contents": "user" stays, every other role is "model"; text
// parts and images as inline data (PNG unless the data URL names a type).
QJsonArray geminiContents(const QJsonArray& messages);

// The conversation without its system messages, and their texts, for the
// APIs that take the system prompt beside the conversation.
struct SystemSplit
{
    QJsonArray messages;
    QStringList system;
};
SystemSplit splitSystemMessages(const QJsonArray& messages);

// Ollama's generate form: the text of the last user message (a text
// content, or its text parts joined by newlines), and the base64 payloads
// of that message's images.
QString lastUserText(const QJsonArray& messages);
QStringList lastUserImages(const QJsonArray& messages);

// The base64 payload of a data URL, or the text as it is.
QString dataURLPayload(const QString& url);

} // namespace tarno::ai
