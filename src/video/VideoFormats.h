#pragma once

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

inline constexpr std::array allAudioFormats{AudioFormat::m4a, AudioFormat::mp3, AudioFormat::wav};

constexpr QStringView rawValue(AudioFormat format)
{
    switch (format) {
    case AudioFormat::m4a:
        return u"M4A";
    case AudioFormat::mp3:
        return u"MP3";
    case AudioFormat::wav:
        return u"WAV";
    }
    return {};
}

// Exact and case-sensitive: "mp3" is no format.
inline std::optional<AudioFormat> audioFormatFromRaw(QStringView raw)
{
    for (const AudioFormat format : allAudioFormats) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

enum class ImageFormat
{
    png,
    jpg,
};

inline constexpr std::array allImageFormats{ImageFormat::png, ImageFormat::jpg};

constexpr QStringView rawValue(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
        return u"PNG";
    case ImageFormat::jpg:
        return u"JPEG";
    }
    return {};
}

inline std::optional<ImageFormat> imageFormatFromRaw(QStringView raw)
{
    for (const ImageFormat format : allImageFormats) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

} // namespace tarno::video
