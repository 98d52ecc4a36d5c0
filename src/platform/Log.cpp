#include "platform/Log.h"

#include "platform/Characters.h"

#include <QMutex>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace tarno {
namespace {

QMutex& sinkMutex()
{
    static QMutex m;
    return m;
}

LogSink& currentSink()
{
    static LogSink s;
    return s;
}

} // namespace

QString logLineText(QStringView emoji, QStringView type, QStringView message)
{
    QString line;
    line.reserve(emoji.size() + type.size() + message.size() + 4);
    line += emoji;
    line += u" [";
    line += type;
    line += u"] ";
    line += message;
    return line;
}

void logLine(QStringView emoji, QStringView type, QStringView message)
{
    logText(logLineText(emoji, type, message));
}

void logText(QStringView text)
{
    const QString line = text.toString();
    QMutexLocker lock(&sinkMutex());
    if (auto& sink = currentSink()) {
        sink(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void logTexts(const QStringList& lines)
{
    QMutexLocker lock(&sinkMutex());
    if (auto& sink = currentSink()) {
        for (const QString& line : lines)
            sink(line);
        return;
    }
    QByteArray utf8;
    for (const QString& line : lines) {
        utf8 += line.toUtf8();
        utf8 += '\n';
    }
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fflush(stdout);
}

LogSink setLogSink(LogSink sink)
{
    QMutexLocker lock(&sinkMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

QString logExcerpt(QStringView text)
{
    const qsizetype length = characterCount(text);
    if (length <= 50)
        return text.toString();
    return firstCharacters(text, 50) + QStringLiteral("...（长度: %1）").arg(length);
}

QString maskSecret(QStringView secret)
{
    if (secret.size() < 12)
        return QStringLiteral("***");
    return secret.left(4).toString() + u'…' + secret.right(4).toString();
}

QString redactedUrl(const QString& url)
{
    const QUrl u(url);
    if (u.isValid() && !u.scheme().isEmpty())
        return u.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    // "host/path?key=…" as typed, without a scheme: cut what may carry a
    // secret by hand.
    QString text = url.trimmed();
    if (const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[?#]"))); end >= 0)
        text.truncate(end);
    const qsizetype slash = text.indexOf(u'/');
    if (const qsizetype at = text.lastIndexOf(u'@', slash < 0 ? -1 : slash); at >= 0 && (slash < 0 || at < slash))
        text.remove(0, at + 1);
    return text.isEmpty() ? QStringLiteral("<invalid url>") : text;
}

} // namespace tarno
