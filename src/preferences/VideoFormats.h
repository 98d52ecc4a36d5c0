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

// The extension the screens give an output file of the format.
constexpr QStringView fileExtension(AudioFormat format)
{
    switch (format) {
    case AudioFormat::m4a:
        return u"m4a";
    case AudioFormat::mp3:
        return u"mp3";
    case AudioFormat::wav:
        break;
    }
    return u"wav";
}

// What the audio extraction writes for a format. mp3 deliberately gives the
// same AAC file as m4a: no MPEG audio encoder is involved.
struct AudioSettings
{
    enum class Codec
    {
        aac,       // FFmpeg's native AAC encoder, in an M4A file
        pcmS16le,  // linear PCM in WAVE
    };
    Codec codec = Codec::aac;
    int sampleRate = 44100;
    int channels = 2;
    // AAC only.
    int bitRate = 0;
    // PCM only.
    int bitDepth = 0;
    bool bigEndian = false;
    bool isFloat = false;
    bool nonInterleaved = false;
};

constexpr AudioSettings audioSettings(AudioFormat format)
{
    if (format == AudioFormat::wav)
        return AudioSettings{AudioSettings::Codec::pcmS16le, 44100, 2, 0, 16, false, false, false};
    return AudioSettings{AudioSettings::Codec::aac, 44100, 2, 128000, 0, false, false, false};
}

enum class ImageFormat
{
    png,
    jpg,
};

inline constexpr auto imageFormatRawValues = rawValueTable<ImageFormat>({
    {ImageFormat::png, u"PNG"},
    {ImageFormat::jpg, u"JPEG"},
});

inline constexpr std::array allImageFormats = valuesIn(imageFormatRawValues);

constexpr QStringView rawValue(ImageFormat format)
{
    return rawValueIn(imageFormatRawValues, format);
}

inline std::optional<ImageFormat> imageFormatFromRaw(QStringView raw)
{
    return fromRawIn(imageFormatRawValues, raw);
}

constexpr QStringView fileExtension(ImageFormat format)
{
    return format == ImageFormat::jpg ? QStringView(u"jpg") : QStringView(u"png");
}

} // namespace tarno::video
