#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace tarno::voice {

// The languages the recogniser can be told to expect; kept in settings as
// their raw value.
enum class TranscriptLanguage
{
    auto_, // raw value "auto"; the name is a keyword
    zh,
    en,
    yue,
    ja,
    ko,
    nospeech,
};

inline constexpr std::array allTranscriptLanguages{
    TranscriptLanguage::auto_, TranscriptLanguage::zh, TranscriptLanguage::en,       TranscriptLanguage::yue,
    TranscriptLanguage::ja,    TranscriptLanguage::ko, TranscriptLanguage::nospeech,
};

constexpr QStringView rawValue(TranscriptLanguage language)
{
    switch (language) {
    case TranscriptLanguage::auto_:
        return u"auto";
    case TranscriptLanguage::zh:
        return u"zh";
    case TranscriptLanguage::en:
        return u"en";
    case TranscriptLanguage::yue:
        return u"yue";
    case TranscriptLanguage::ja:
        return u"ja";
    case TranscriptLanguage::ko:
        return u"ko";
    case TranscriptLanguage::nospeech:
        return u"nospeech";
    }
    return {};
}

// The language input of the speech model, by case position.
constexpr std::int32_t modelLanguageId(TranscriptLanguage language)
{
    constexpr std::array<std::int32_t, 7> ids{0, 3, 4, 7, 11, 12, 13};
    return ids[static_cast<std::size_t>(language)];
}

// Exact and case-sensitive: "ZH" is no language.
inline std::optional<TranscriptLanguage> transcriptLanguageFromRaw(QStringView raw)
{
    for (const TranscriptLanguage language : allTranscriptLanguages) {
        if (rawValue(language) == raw)
            return language;
    }
    return std::nullopt;
}

} // namespace tarno::voice
