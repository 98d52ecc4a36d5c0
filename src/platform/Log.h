#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace tarno {

// Writes one log line "<emoji> [<type>] <message>" to standard output.
// Never pass a secret, a header value or a URL with userinfo or a query.
void logLine(QStringView emoji, QStringView type, QStringView message);
// The text of that line, for logTexts().
QString logLineText(QStringView emoji, QStringView type, QStringView message);
// A line written exactly as given, for the indented detail lines that follow
// a logLine(); the same rules apply.
void logText(QStringView line);
// Lines written as logText writes each, in order and without another
// thread's lines between them, flushed once.
void logTexts(const QStringList& lines);

// Replaces where lines go (tests capture them); an empty function restores
// standard output. Returns the previous sink.
using LogSink = std::function<void(const QString& line)>;
LogSink setLogSink(LogSink sink);

// "true" or "false", as log lines print switches.
inline QString logFlag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// What a log line shows of a user's text (a dictation, a reply, a subject):
// a text of up to 50 characters whole; a longer one cut to its first 50,
// then "..." and its length, "（长度: <n>）".
QString logExcerpt(QStringView text);

// "sk-abcdef123456" -> "sk-a…3456"; short values become "***".
QString maskSecret(QStringView secret);

// A URL fit for a log line: scheme, host, port and path only; text with no
// scheme loses its user part, query and fragment.
QString redactedUrl(const QString& url);

} // namespace tarno
