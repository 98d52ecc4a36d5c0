/*
 * Supplies the speech tests with input and expected answers: paths into the generated fixtures,
 * raw float data, a synthetic tone as PCM, and the text a model should give for each language id.
 * The helpers are inline and keep no state, so several test sources can include them.
 */
#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES comes from tests/speech/CMakeLists.txt"
#endif

namespace tarno::speech::test {

// The folder make_speech_fixtures.py wrote.
inline QString fixturePath(const QString& relative)
{
    return ::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES "/") + relative);
}

inline std::vector<float> readFloats(const QString& relative)
{
    QFile file(fixturePath(relative));
    // A file that cannot be opened gives an empty vector, the same as an empty file, so callers
    // should check the size.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Only whole floats are kept: 10 bytes give two values and the last two bytes are dropped.
    std::vector<float> values(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// Little-endian 16-bit PCM of a tone.
inline QByteArray pcmTone(double seconds, double frequency = 440.0, double amplitude = 0.3)
{
    const auto count = static_cast<qsizetype>(seconds * 16000);
    QByteArray pcm(count * 2, '\0');
    for (qsizetype i = 0; i < count; ++i) {
        // The amplitude is a share of full scale: 0.3 peaks near 9830. Above 1.0 the rounded value
        // would no longer fit int16_t.
        const auto v = static_cast<int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * i / 16000.0)));
        pcm[2 * i] = static_cast<char>(v & 0xff);
        pcm[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
    }
    return pcm;
}

// The texts the generated models spell for each language.
inline QString expectedText(int modelLanguageId)
{
    switch (modelLanguageId) {
    case 0:
        return QStringLiteral("auto mode");
    case 3:
        return QStringLiteral(u"你好世界");
    case 4:
        return QStringLiteral("hello world");
    case 7:
        return QStringLiteral(u"早晨");
    case 11:
        return QStringLiteral(u"こんにちは");
    case 12:
        return QStringLiteral(u"안녕하세요");
    default:
        return QString();
    }
}

} // namespace tarno::speech::test
