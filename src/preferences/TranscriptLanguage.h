#pragma once

#include "platform/RawValues.h"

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

inline constexpr auto transcriptLanguageRawValues = rawValueTable<TranscriptLanguage>({
    {TranscriptLanguage::auto_, u"auto"},
    {TranscriptLanguage::zh, u"zh"},
    {TranscriptLanguage::en, u"en"},
    {TranscriptLanguage::yue, u"yue"},
    {TranscriptLanguage::ja, u"ja"},
    {TranscriptLanguage::ko, u"ko"},
    {TranscriptLanguage::nospeech, u"nospeech"},
});

inline constexpr std::array allTranscriptLanguages = valuesIn(transcriptLanguageRawValues);

constexpr QStringView rawValue(TranscriptLanguage language)
{
    return rawValueIn(transcriptLanguageRawValues, language);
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
    return fromRawIn(transcriptLanguageRawValues, raw);
}

} // namespace tarno::voice
