#pragma once

#include "platform/Characters.h"
#include "platform/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <initializer_list>
#include <optional>

namespace tarno::ai {

// Whether the endpoint takes an OpenAI-style "messages" body rather than an
// Ollama-style "prompt" body.
bool isOpenAICompatibleEndpoint(const QString& endpoint);

using tarno::characterCount;

// Trimmed of white space and newlines, then one trailing "/" removed.
QString trimmedEndpoint(const QString& endpoint);
// Parses a built request URL; relative URLs are accepted.
Result<QUrl> parseRequestURL(const QString& text);

// The request URL of a per-feature service addressed by endpoint text:
// trimmed, one trailing "/" dropped, used as it stands when it names a
// generate or completions path, otherwise followed by "/chat/completions"
// (DashScope's compatible mode, or an OpenAI-compatible endpoint that ends in
// "/v1"), "/v1/chat/completions" (OpenAI-compatible) or "/api/generate".
// Fails with the invalid-endpoint error.
Result<QUrl> resolveAIEndpointURL(const QString& endpoint);

// Whether the lower-cased text contains any of the needles.
bool containsAny(const QString& lower, std::initializer_list<QStringView> needles);
// Whether a lower-cased endpoint already names a generate or completions
// path, so it is used as it stands.
bool namesCompletionPath(const QString& lower);

// 5 -> "5.0", 2.5 -> "2.5": the shortest form that keeps a fraction digit.
QString decimalText(double value);

// Readers of provider replies.
// The first element of a non-empty list of objects; none for anything else.
std::optional<QJsonObject> firstObject(const QJsonValue& value);
// "choices"[0]."message" of an OpenAI-shaped reply, or none.
std::optional<QJsonObject> firstChoiceMessage(const QJsonObject& reply);
// The "text" values of a list of part objects, joined by newlines as they
// are; none for anything but a list of objects.
std::optional<QString> joinedTextParts(const QJsonValue& content);

} // namespace tarno::ai
