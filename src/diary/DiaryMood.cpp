/*
 * Maps each mood to its fixed Chinese label, symbol name, colour and gradient. In every case the
 * single colour is also the start of the gradient, so the two should be changed together.
 */
#include "diary/DiaryMood.h"

#include "platform/SystemColors.h"

namespace tarno::diary {

MoodPresentation moodPresentation(DiaryMood mood)
{
    switch (mood) {
    case DiaryMood::happy:
        return {QStringLiteral("开心"), QStringLiteral("face.smiling.fill"), systemYellow(),
                {systemYellow(), systemOrange()}};
    case DiaryMood::calm:
        return {QStringLiteral("平静"), QStringLiteral("leaf.fill"), systemGreen(), {systemGreen(), systemMint()}};
    case DiaryMood::sad:
        return {QStringLiteral("难过"), QStringLiteral("cloud.rain.fill"), systemBlue(), {systemBlue(), systemCyan()}};
    case DiaryMood::anxious:
        return {QStringLiteral("焦虑"), QStringLiteral("exclamationmark.triangle.fill"), systemOrange(),
                {systemOrange(), systemRed()}};
    case DiaryMood::excited:
        return {QStringLiteral("兴奋"), QStringLiteral("star.fill"), systemPink(), {systemPink(), systemPurple()}};
    case DiaryMood::tired:
        return {QStringLiteral("疲惫"), QStringLiteral("moon.zzz.fill"), systemPurple(),
                {systemPurple(), systemIndigo()}};
    }
    // Reached only by a value outside the six enumerators, and gives empty texts and invalid
    // colours. With no default case, compilers can warn when a new mood is not handled above.
    return {};
}

} // namespace tarno::diary
