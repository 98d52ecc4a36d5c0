/*
 * Text measuring above 40 is cut there and given its full length, so 41 yields 40, the ellipsis
 * and 41.
 */
#include "mail/store/MailLog.h"

#include "mail/store/MimeDecoding.h"
#include "platform/Characters.h"

namespace tarno::mail {

QString logExcerpt(const QString& text)
{
    constexpr qsizetype kShown = 40;
    const qsizetype length = characterCount(text);
    if (length <= kShown)
        return text;
    return leftCharacters(text, kShown) + QStringLiteral("…(%1 字)").arg(length);
}

} // namespace tarno::mail
