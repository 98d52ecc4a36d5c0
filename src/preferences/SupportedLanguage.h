/*
 * Ties each interface language to its code and picker name. L10n accepts only codes that
 * supportedLanguageFromRaw() finds, so a new language needs an enum value, a row in the table, a
 * displayName() case and a resource table.
 */
#pragma once

#include "platform/RawValues.h"

#include <QStringView>

#include <array>
#include <optional>

namespace tarno::preferences {

// The interface languages; the raw value is the language code.
enum class SupportedLanguage
{
    chinese,
    english,
    japanese,
    korean,
    cantonese,
};

// These codes are stored in settings and name the resource files. Changing one makes a stored
// choice unknown and its table unreachable.
inline constexpr auto supportedLanguageRawValues = rawValueTable<SupportedLanguage>({
    {SupportedLanguage::chinese, u"zh-Hans"},
    {SupportedLanguage::english, u"en"},
    {SupportedLanguage::japanese, u"ja"},
    {SupportedLanguage::korean, u"ko"},
    {SupportedLanguage::cantonese, u"yue"},
});

inline constexpr std::array allSupportedLanguages = valuesIn(supportedLanguageRawValues);

constexpr QStringView rawValue(SupportedLanguage language)
{
    return rawValueIn(supportedLanguageRawValues, language);
}

// The name the language picker shows, the same in every interface language.
constexpr QStringView displayName(SupportedLanguage language)
{
    switch (language) {
    case SupportedLanguage::chinese:
        return u"中文";
    case SupportedLanguage::english:
        return u"English";
    case SupportedLanguage::japanese:
        return u"日本語";
    case SupportedLanguage::korean:
        return u"한국어";
    case SupportedLanguage::cantonese:
        return u"粵語";
    }
    return {};
}

// Callers take an empty result as "not supported" and fall back or stop.
inline std::optional<SupportedLanguage> supportedLanguageFromRaw(QStringView code)
{
    return fromRawIn(supportedLanguageRawValues, code);
}

} // namespace tarno::preferences
