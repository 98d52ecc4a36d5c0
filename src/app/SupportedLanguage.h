/*
 * Defines the interface languages with their codes and picker names, and finds a language by its
 * code. The lookup runs rawValue over allSupportedLanguages, so the codes are written down only
 * once.
 */
#pragma once

#include <QStringView>

#include <array>
#include <optional>

namespace tarno::app {

// The interface languages; the raw value is the language code.
enum class SupportedLanguage
{
    chinese,
    english,
    japanese,
    korean,
    cantonese,
};

// The lookup sees only what is listed here, so a new language has to be added to this array as
// well as to the enum and both switches.
inline constexpr std::array allSupportedLanguages{
    SupportedLanguage::chinese, SupportedLanguage::english,   SupportedLanguage::japanese,
    SupportedLanguage::korean,  SupportedLanguage::cantonese,
};

constexpr QStringView rawValue(SupportedLanguage language)
{
    switch (language) {
    case SupportedLanguage::chinese:
        return u"zh-Hans";
    case SupportedLanguage::english:
        return u"en";
    case SupportedLanguage::japanese:
        return u"ja";
    case SupportedLanguage::korean:
        return u"ko";
    case SupportedLanguage::cantonese:
        return u"yue";
    }
    // Only a value outside the enum gets here; the result is a null view.
    return {};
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

inline std::optional<SupportedLanguage> supportedLanguageFromRaw(QStringView code)
{
    // Matches the whole code, case included: "zh-Hans" finds chinese, while "zh" and "zh-hans"
    // find nothing.
    for (const SupportedLanguage language : allSupportedLanguages) {
        if (rawValue(language) == code)
            return language;
    }
    return std::nullopt;
}

} // namespace tarno::app
