/*
 * Strips the spaces from a copy, so the caller's text stays intact: "a b" counts 2.
 */
#include "voice/TextMetrics.h"

#include "platform/Characters.h"

namespace tarno::voice {

qsizetype dictatedCharacterCount(const QString& text)
{
    QString rest = text;
    rest.remove(u' ');
    return characterCount(rest);
}

} // namespace tarno::voice
