#pragma once

// The speaker-separation service as `make install` puts it, and meetings of
// synthetic voices taking turns to send it.
#include "MicFeed.h"
#include "TestEnv.h"
#include "meeting/DiarizationTypes.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace tarno::test {

// Installs this build's service component under prefix with cmake's install
// step; the installed start script, or none when the install failed.
inline std::optional<QString> installDiarizationService(const QString& prefix)
{
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), TestEnv::inBuildDir(QStringLiteral(".")),
                   QStringLiteral("--prefix"), prefix, QStringLiteral("--component"),
                   QStringLiteral("diarization")});
    if (!install.waitForFinished(60000) || install.exitCode() != 0)
        return std::nullopt;
    const QString script =
        prefix + QStringLiteral("/share/tarno/SpeakerDiarization/start_diarization_service.sh");
    return QFile::exists(script) ? std::optional(script) : std::nullopt;
}

struct Voice
{
    QString name;
    int pitch;
};

// Clearly different espeak-ng voices.
inline const QList<Voice>& meetingVoices()
{
    static const QList<Voice> voices = {
        {QStringLiteral("en+m3"), 40}, {QStringLiteral("en+f3"), 70}, {QStringLiteral("en+m7"), 20}};
    return voices;
}

// 16 kHz mono 16-bit speech with its turns: who speaks when, and in which
// 10 ms frames of the meeting there is voice.
struct SyntheticMeeting
{
    struct Turn
    {
        double start;
        double end;
        int speaker;
    };
    QByteArray pcm;
    QList<Turn> turns;
    std::vector<int> voicedSpeaker; // per frame: the speaker, −1 for silence

    double seconds() const { return static_cast<double>(pcm.size()) / 32000.0; }

    bool writeWav(const QString& path) const
    {
        QByteArray header(
            "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\0\0\0", 44);
        qToLittleEndian<quint32>(static_cast<quint32>(36 + pcm.size()), header.data() + 4);
        qToLittleEndian<quint32>(static_cast<quint32>(pcm.size()), header.data() + 40);
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(header + pcm) == header.size() + pcm.size();
    }
};

// `turns` sentences spoken by the voices in turn, with `pause` seconds after each.
inline std::optional<SyntheticMeeting> synthesiseMeeting(int voices, int turns, const QString& workDir,
                                                         double pause = 0.3)
{
    static const char* const sentences[] = {"the quarterly report is due on friday afternoon",
                                            "we should move the meeting to next tuesday morning",
                                            "i think the budget needs another careful review",
                                            "please send me the slides before lunch today",
                                            "the new design looks much cleaner than before",
                                            "our customers asked for a faster checkout page",
                                            "let us finish the testing plan by the end of the week",
                                            "i will call the supplier about the late delivery",
                                            "can we agree on the release date for the next version",
                                            "the server costs went up again this month"};
    SyntheticMeeting meeting;
    const QByteArray silence(static_cast<qsizetype>(pause * 16000) * 2, '\0');
    for (int i = 0; i < turns; ++i) {
        const int speaker = i % voices;
        const Voice& voice = meetingVoices()[speaker];
        const int sentence = (i * 3 + speaker) % 10;
        // A voice says a sentence the same way every time: made once per folder.
        const QString spoken =
            QDir(workDir).filePath(QStringLiteral("voice%1-%2.wav").arg(speaker).arg(sentence));
        const QString raw =
            QDir(workDir).filePath(QStringLiteral("voice%1-%2.raw").arg(speaker).arg(sentence));
        if (!QFile::exists(raw) &&
            (!runToEnd(QStringLiteral("espeak-ng"),
                       {QStringLiteral("-v"), voice.name, QStringLiteral("-p"), QString::number(voice.pitch),
                        QStringLiteral("-w"), spoken, QString::fromLatin1(sentences[sentence])}) ||
             !runToEnd(QStringLiteral("sox"),
                       {spoken, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                        QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                        QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                        QStringLiteral("signed-integer"), raw})))
            return std::nullopt;
        QFile f(raw);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray clip = f.readAll();
        const double start = meeting.seconds();
        meeting.turns.append({start, start + static_cast<double>(clip.size()) / 32000.0, speaker});
        meeting.pcm += clip + silence;
    }
    // The frames (25 ms every 10 ms) that carry a voice, and whose it is.
    const qsizetype samples = meeting.pcm.size() / 2;
    for (qsizetype first = 0; first + 400 <= samples; first += 160) {
        double power = 0;
        for (qsizetype s = first; s < first + 400; ++s) {
            const double v = qFromLittleEndian<qint16>(meeting.pcm.constData() + 2 * s) / 32768.0;
            power += v * v;
        }
        const double centre = (static_cast<double>(first) + 200) / 16000.0;
        int speaker = -1;
        for (const SyntheticMeeting::Turn& turn : meeting.turns)
            if (centre >= turn.start && centre < turn.end && std::sqrt(power / 400) > 0.01)
                speaker = turn.speaker;
        meeting.voicedSpeaker.push_back(speaker);
    }
    return meeting;
}

// The share of the voiced frames, outside 0.25 s around each turn's start
// and end, that the segments give the right speaker under the best mapping
// of their labels to the voices.
inline double frameAccuracy(const SyntheticMeeting& meeting, const QList<meeting::SpeakerSegment>& segments)
{
    const std::size_t frames = meeting.voicedSpeaker.size();
    std::vector<bool> counted(frames);
    for (std::size_t f = 0; f < frames; ++f)
        counted[f] = meeting.voicedSpeaker[f] >= 0;
    for (const SyntheticMeeting::Turn& turn : meeting.turns)
        for (const double edge : {turn.start, turn.end})
            for (long f = std::lround((edge - 0.25) * 100); f < std::lround((edge + 0.25) * 100); ++f)
                if (f >= 0 && static_cast<std::size_t>(f) < frames)
                    counted[static_cast<std::size_t>(f)] = false;
    QStringList labels;
    std::vector<int> hypothesis(frames, -1);
    for (const meeting::SpeakerSegment& s : segments) {
        if (!labels.contains(s.speaker))
            labels.append(s.speaker);
        const int label = static_cast<int>(labels.indexOf(s.speaker));
        for (long f = std::lround(s.start * 100); f < std::lround(s.end * 100); ++f)
            if (f >= 0 && static_cast<std::size_t>(f) < frames)
                hypothesis[static_cast<std::size_t>(f)] = label;
    }
    int voices = 0;
    for (const SyntheticMeeting::Turn& turn : meeting.turns)
        voices = std::max(voices, turn.speaker + 1);
    std::vector<int> mapping(static_cast<std::size_t>(std::max<qsizetype>(voices, labels.size())));
    std::iota(mapping.begin(), mapping.end(), 0);
    const auto total = std::count(counted.begin(), counted.end(), true);
    long best = 0;
    do {
        long right = 0;
        for (std::size_t f = 0; f < frames; ++f)
            if (counted[f] && hypothesis[f] >= 0 &&
                mapping[static_cast<std::size_t>(hypothesis[f])] == meeting.voicedSpeaker[f])
                ++right;
        best = std::max(best, right);
    } while (std::next_permutation(mapping.begin(), mapping.end()));
    return total > 0 ? static_cast<double>(best) / static_cast<double>(total) : 0.0;
}

} // namespace tarno::test
