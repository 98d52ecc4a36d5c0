/*
 * Keeps one table per enum, from which the list of formats and the lookups in both directions are
 * drawn, so a new format needs an enumerator and a table row.
 */
#pragma once

#include "platform/RawValues.h"

#include <QStringView>

#include <array>
#include <optional>

// Formats of what the video engine extracts; kept in settings as their raw
// value.
namespace tarno::video {

enum class AudioFormat
{
    m4a,
    mp3,
    wav,
};

// These texts are what settings hold, so changing one leaves values stored earlier without a
// match.
inline constexpr auto audioFormatRawValues = rawValueTable<AudioFormat>({
    {AudioFormat::m4a, u"M4A"},
    {AudioFormat::mp3, u"MP3"},
    {AudioFormat::wav, u"WAV"},
});

inline constexpr std::array allAudioFormats = valuesIn(audioFormatRawValues);

constexpr QStringView rawValue(AudioFormat format)
{
    return rawValueIn(audioFormatRawValues, format);
}

// Exact and case-sensitive: "mp3" is no format.
inline std::optional<AudioFormat> audioFormatFromRaw(QStringView raw)
{
    return fromRawIn(audioFormatRawValues, raw);
}

enum class ImageFormat
{
    png,
    jpg,
};

// The text need not follow the enumerator's name: jpg is stored as "JPEG".
inline constexpr auto imageFormatRawValues = rawValueTable<ImageFormat>({
    {ImageFormat::png, u"PNG"},
    {ImageFormat::jpg, u"JPEG"},
});

inline constexpr std::array allImageFormats = valuesIn(imageFormatRawValues);

constexpr QStringView rawValue(ImageFormat format)
{
    return rawValueIn(imageFormatRawValues, format);
}

// Empty when no row has this text, so callers need a fallback for unknown stored values.
inline std::optional<ImageFormat> imageFormatFromRaw(QStringView raw)
{
    return fromRawIn(imageFormatRawValues, raw);
}

} // namespace tarno::video
