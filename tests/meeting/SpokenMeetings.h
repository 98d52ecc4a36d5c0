/*
 * Builds test meetings with a known answer and scores a diarizer against it. A SpokenCase pairs
 * voices with a shape and a condition; spokenLines turns the shape into an ordered script, and
 * speakMeeting synthesizes and mixes it with espeak-ng and sox, noting each line's true start and
 * end as it goes. Room, telephone and noise effects are applied to the finished mix without moving
 * those times. writeSpokenWav then stores the samples for the diarizer, and diarizationErrorRate
 * compares its turns with the noted ones.
 */
#pragma once

// Meetings put together from synthetic voices under the conditions a real
// recording meets (voices alike, noise, a telephone line, a quiet speaker,
// short back-channel turns, people talking over each other), and the
// diarization error rate of an answer against who really spoke when.
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

namespace tarno::test {

struct SpokenVoice
{
    QString name; // espeak-ng voice and variant
    int pitch = 50;
    int speed = 175; // words per minute
    // Applied to the amplitude when the clip is mixed: −12 dB multiplies the samples by
    // 10^(−12/20), about 0.25.
    double gainDb = 0;
};

struct SpokenLine
{
    int speaker;
    int sentence; // index into spokenSentences(); −1: a short back-channel word
    double pauseBefore = 0.4; // seconds after the previous line ends; negative: overlap
};

struct SpokenCondition
{
    // The level is an RMS relative to full scale, so −25 gives about 0.056. If both noise fields
    // are set, noiseSnrDb wins.
    double noiseDbfs = 0;  // pink noise at this level, 0: none
    double noiseSnrDb = 0; // pink noise this far below the speech, 0: none
    bool telephone = false; // 300–3400 Hz through 8 kHz and back
    bool reverb = false;
};

// One spoken line, so consecutive lines of the same speaker stay separate turns, and turns overlap
// where people talk at once.
struct ReferenceTurn
{
    double start;
    double end;
    int speaker;
};

struct SpokenMeeting
{
    std::vector<float> samples; // 16 kHz mono
    std::vector<ReferenceTurn> turns;
    int speakers = 0;

    double seconds() const { return static_cast<double>(samples.size()) / 16000.0; }
};

inline const QStringList& spokenSentences()
{
    static const QStringList sentences = {
        QStringLiteral("the quarterly report is due on friday afternoon"),
        QStringLiteral("we should move the meeting to next tuesday morning"),
        QStringLiteral("i think the budget needs another careful review"),
        QStringLiteral("please send me the slides before lunch today"),
        QStringLiteral("the new design looks much cleaner than before"),
        QStringLiteral("our customers asked for a faster checkout page"),
        QStringLiteral("let us finish the testing plan by the end of the week"),
        QStringLiteral("i will call the supplier about the late delivery"),
        QStringLiteral("can we agree on the release date for the next version"),
        QStringLiteral("the server costs went up again this month"),
        QStringLiteral("marketing wants two more weeks for the campaign"),
        QStringLiteral("who is going to present the numbers to the board"),
    };
    return sentences;
}
inline const QStringList& backChannels()
{
    static const QStringList words = {QStringLiteral("yes"), QStringLiteral("right"), QStringLiteral("okay"),
                                      QStringLiteral("sure")};
    return words;
}

// Voices far apart, then voices of one engine that sound alike.
inline const QList<SpokenVoice>& distinctVoices()
{
    static const QList<SpokenVoice> voices = {
        {QStringLiteral("en+m3"), 40},          {QStringLiteral("en+f3"), 70},
        {QStringLiteral("en+m7"), 20},          {QStringLiteral("en-us+f2"), 60, 160},
        {QStringLiteral("en-gb+m1"), 55, 190}, {QStringLiteral("en+f5"), 85, 170},
    };
    return voices;
}
inline const QList<SpokenVoice>& alikeVoices()
{
    static const QList<SpokenVoice> voices = {
        {QStringLiteral("en-us+m1"), 48},
        {QStringLiteral("en-us+m2"), 52},
        {QStringLiteral("en-us+m4"), 46},
        {QStringLiteral("en-us+m6"), 50},
    };
    return voices;
}

struct SpokenShape
{
    // Must not exceed the number of voices in the case, because the line's speaker is used as an
    // index into them.
    int speakers;
    int rounds = 3;            // every speaker speaks once a round
    bool backChannels = false; // a short word after every other line
    bool overlaps = false;     // every fifth line starts 0.3–1 s before the last ends
};

inline QList<SpokenLine> spokenLines(const SpokenShape& shape)
{
    QList<SpokenLine> lines;
    int sentence = 0;
    // Odd rounds step through the speakers by speakers − 1, which is the same as going backwards,
    // and each round starts one further on. Three speakers give 0 1 2, then 1 0 2, then 2 0 1, so
    // each one still speaks exactly once a round, though a speaker may close one round and open
    // the next.
    for (int round = 0; round < shape.rounds; ++round)
        for (int s = 0; s < shape.speakers; ++s) {
            // Not always the same order of speakers.
            const int speaker = (s * (round % 2 ? shape.speakers - 1 : 1) + round) % shape.speakers;
            // The pauses cycle through 0.3, 0.7, 1.1, 0.5 and 0.9 seconds, so gaps vary while the
            // script stays the same in every run.
            double pause = 0.3 + 0.2 * ((sentence * 7) % 5);
            // Sentence 4 starts 0.3 s early, sentence 9 0.65 s and sentence 14 1.0 s, after which
            // the cycle repeats.
            if (shape.overlaps && sentence % 5 == 4)
                pause = -(0.3 + 0.35 * ((sentence / 5) % 3));
            lines.append({speaker, sentence++, pause});
            // The counter has already moved on, so this holds after sentences 1, 3, 5 and so on.
            // The word goes to the next speaker number, which is another person as long as there
            // are at least two.
            if (shape.backChannels && sentence % 2 == 0)
                lines.append({(speaker + 1) % shape.speakers, -1, 0.3});
        }
    return lines;
}

// The meetings each condition is judged by.
struct SpokenCase
{
    const char* name;
    QList<SpokenVoice> voices;
    SpokenShape shape;
    SpokenCondition condition;
    int minSpeakers = 1; // the bounds sent; by default none, as the program sends
    int maxSpeakers = 8;
    // A fraction of the scored speech, so 0.05 allows errors worth 5 % of it.
    double derLimit = 0.05;
};

inline QList<SpokenCase> spokenCases()
{
    const QList<SpokenVoice>& distinct = distinctVoices();
    // A copy, so lowering the second voice leaves the shared list of distinct voices as it was for
    // the other cases.
    QList<SpokenVoice> quiet = distinct.mid(0, 3);
    quiet[1].gainDb = -12;
    // The shape's values are speakers, rounds, back-channels and overlaps in that order. The
    // overlaps case has 3 × 5 = 15 lines, just enough to reach all three overlap lengths.
    return {
        {"two", distinct.mid(0, 2), {2, 4}, {}},
        {"three", distinct.mid(0, 3), {3}, {}},
        {"five", distinct.mid(0, 5), {5}, {}},
        {"six", distinct, {6}, {}},
        {"back_channels", distinct.mid(0, 3), {3, 3, true}, {}},
        {"overlaps", distinct.mid(0, 3), {3, 5, false, true}, {}},
        {"a_quiet_speaker", quiet, {3}, {}},
        {"alike", alikeVoices(), {4}, {}},
        {"alike_in_noise", alikeVoices(), {4}, {.noiseSnrDb = 10}},
        {"pink_noise", distinct.mid(0, 3), {3}, {.noiseDbfs = -25}},
        {"noise_and_reverb", distinct.mid(0, 3), {3}, {.noiseDbfs = -25, .reverb = true}},
        {"telephone", distinct.mid(0, 3), {3}, {.telephone = true}},
        // One voice stays one, whatever the line. Its pauses of under a
        // second stay inside its turn, which the rate counts as false alarm.
        {"one_voice", distinct.mid(0, 1), {1, 8}, {}, 1, 8, 0.07},
        {"one_voice_in_noise", distinct.mid(4, 1), {1, 8}, {.noiseSnrDb = 10}, 1, 8, 0.07},
        {"one_voice_on_the_phone", distinct.mid(1, 1), {1, 8}, {.telephone = true}, 1, 8, 0.07},
        // A count given splits the voices that sound most alike.
        {"alike_counted", alikeVoices(), {4}, {}, 4, 4},
        {"alike_counted_in_noise", alikeVoices(), {4}, {.noiseSnrDb = 10}, 4, 4},
        {"telephone_counted", distinct.mid(0, 3), {3}, {.telephone = true}, 3, 3},
        {"five_at_most_six", distinct.mid(0, 5), {5}, {}, 2, 6},
    };
}

namespace spoken_detail {

// False if the program cannot start, crashes, returns a non-zero code or takes longer than 60
// seconds. Its error output goes to the test's own, so the reason for a failure can be read there.
inline bool run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Raw files carry no header, so sox has to be told the format for input and output alike. It must
// agree with what readRaw and writeRaw assume.
inline const QStringList& rawArguments()
{
    static const QStringList arguments = {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                                          QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                          QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                                          QStringLiteral("signed-integer")};
    return arguments;
}

// Gives samples from −1 up to just under 1. Nothing is returned if the file cannot be opened,
// whereas an empty file gives an empty clip.
inline std::optional<std::vector<float>> readRaw(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    std::vector<float> out(static_cast<std::size_t>(bytes.size() / 2));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(qFromLittleEndian<qint16>(bytes.constData() + 2 * i)) / 32768.0f;
    return out;
}

// The upper clamp is one step below 1, because 1.0 × 32768 would be 32768 and not fit in 16 bits;
// −1.0 gives −32768, which does.
inline bool writeRaw(const QString& path, const std::vector<float>& samples)
{
    QByteArray bytes(static_cast<qsizetype>(samples.size()) * 2, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(
            static_cast<qint16>(std::lround(std::clamp(samples[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f)),
            bytes.data() + 2 * i);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The clip without the silence espeak-ng puts before and after the words.
inline std::vector<float> trimmed(const std::vector<float>& clip)
{
    // About 328 steps of the 16-bit range; anything below counts as silence.
    const auto loud = [](float v) { return std::fabs(v) > 0.01f; };
    const auto first = std::find_if(clip.begin(), clip.end(), loud);
    // Searching backwards and taking base() gives the position just after the last loud sample, so
    // that sample is kept. In a clip with no loud sample, first is the end and last the beginning,
    // and the result is empty.
    const auto last = std::find_if(clip.rbegin(), clip.rend(), loud).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>{};
}

// The mean square over samples from `from` up to but not including `to`. A range past the end is
// cut to the data, and an empty range gives 0 instead of a division by zero.
inline double power(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min(to, x.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
}

// Pink noise of unit power (a sum of first-order filtered white noises).
inline std::vector<float> pinkNoise(std::size_t n, unsigned seed)
{
    // The generator is seeded by the caller, so the same seed and length give the same noise in
    // each run.
    std::mt19937 random(seed);
    std::normal_distribution<float> white(0.0f, 1.0f);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<float> out(n);
    for (float& v : out) {
        const double w = white(random);
        // Each of these remembers its past for a different length of time; the slow ones add the
        // low frequencies that white noise lacks in comparison.
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        v = static_cast<float>(b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        // Set after the output is formed, so this part reaches the next sample and acts as a delay
        // of one.
        b6 = w * 0.115926;
    }
    // Dividing by the root of the mean square brings the RMS to 1, so a caller can multiply by the
    // level it wants.
    const double p = power(out);
    for (float& v : out)
        v = static_cast<float>(v / std::sqrt(p));
    return out;
}

} // namespace spoken_detail

// The lines spoken in order by the voices, each clip made once per folder;
// sox runs without dither, so a meeting comes out the same every time.
inline std::optional<SpokenMeeting> speakMeeting(const QList<SpokenVoice>& voices, const QList<SpokenLine>& lines,
                                                 const SpokenCondition& condition, const QString& workDir)
{
    using namespace spoken_detail;
    SpokenMeeting meeting;
    // Counts the voices given, so every voice should have at least one line, or the expected count
    // would be too high.
    meeting.speakers = static_cast<int>(voices.size());
    std::vector<float>& out = meeting.samples;
    double end = 0.5; // a moment of room before the first word
    for (const SpokenLine& line : lines) {
        const SpokenVoice& voice = voices[line.speaker];
        // The word varies with the speaker and the turns so far: speaker 2 after two turns says
        // word (2 + 2) % 4 = 0, "yes". Sentences start over after the twelfth.
        const QString text =
            line.sentence < 0 ? backChannels()[(line.speaker + static_cast<int>(meeting.turns.size())) % 4]
                              : spokenSentences()[line.sentence % spokenSentences().size()];
        // The key holds what changes the synthesized sound. The gain is left out because it is
        // applied while mixing, so a quiet voice shares its clip with the normal one.
        const QString key = QStringLiteral("%1_p%2_s%3_%4")
                                .arg(voice.name)
                                .arg(voice.pitch)
                                .arg(voice.speed)
                                .arg(QString(text).replace(QLatin1Char(' '), QLatin1Char('-')))
                                .replace(QLatin1Char('+'), QLatin1Char('_'));
        const QString raw = QDir(workDir).filePath(key + QStringLiteral(".raw"));
        // The raw file's presence marks a clip as made. espeak-ng writes a WAV file first, which
        // sox converts to 16 kHz mono; -D turns off dither, whose random noise would differ
        // between runs.
        if (!QFile::exists(raw)) {
            const QString wav = QDir(workDir).filePath(key + QStringLiteral(".wav"));
            if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice.name, QStringLiteral("-p"),
                                                   QString::number(voice.pitch), QStringLiteral("-s"),
                                                   QString::number(voice.speed), QStringLiteral("-w"), wav, text}) ||
                !run(QStringLiteral("sox"), QStringList{QStringLiteral("-D"), wav} + rawArguments() + QStringList{raw}))
                return std::nullopt;
        }
        const std::optional<std::vector<float>> read = readRaw(raw);
        if (!read)
            return std::nullopt;
        // Without the trimming, the reference turns would include silence and a correct answer
        // would be charged with missed speech.
        const std::vector<float> clip = trimmed(*read);
        const double gain = std::pow(10.0, voice.gainDb / 20.0);
        // A negative pause moves the start back into the line before; the limit at 0 keeps the
        // sample position below from going negative.
        const double start = std::max(0.0, end + line.pauseBefore);
        const auto first = static_cast<std::size_t>(std::lround(start * 16000));
        // The buffer only grows, so a short line laid over a longer one does not cut off the rest
        // of it.
        if (out.size() < first + clip.size())
            out.resize(first + clip.size(), 0.0f);
        // Added rather than assigned, so that overlapping voices are both heard.
        for (std::size_t i = 0; i < clip.size(); ++i)
            out[first + i] += static_cast<float>(clip[i] * gain);
        const double clipEnd = start + static_cast<double>(clip.size()) / 16000.0;
        meeting.turns.push_back({start, clipEnd, line.speaker});
        // The latest end counts, not the last line's: if speech runs to 10.0 s and a word laid
        // over it ends at 9.5 s, the next pause is still measured from 10.0 s.
        end = std::max(end, clipEnd);
    }
    // Half a second of silence after the last word.
    out.resize(out.size() + 8000, 0.0f);

    // Both effects run in one sox call, the room before the telephone line as in a real call. The
    // two files have fixed names, so meetings sharing a folder must be made one after another.
    if (condition.telephone || condition.reverb) {
        const QString in = QDir(workDir).filePath(QStringLiteral("meeting-in.raw"));
        const QString changed = QDir(workDir).filePath(QStringLiteral("meeting-out.raw"));
        QStringList effects;
        if (condition.reverb)
            effects << QStringLiteral("reverb") << QStringLiteral("40") << QStringLiteral("50")
                    << QStringLiteral("60");
        // Going down to 8 kHz removes everything above 4 kHz, the filter narrows it to the
        // telephone band, and the return to 16 kHz restores the rate the rest of the code expects.
        if (condition.telephone)
            effects << QStringLiteral("rate") << QStringLiteral("8000") << QStringLiteral("sinc")
                    << QStringLiteral("300-3400") << QStringLiteral("rate") << QStringLiteral("16000");
        if (!writeRaw(in, out) ||
            !run(QStringLiteral("sox"), QStringList{QStringLiteral("-D")} + rawArguments() + QStringList{in} +
                                            rawArguments() + QStringList{changed} +
                                            effects))
            return std::nullopt;
        std::optional<std::vector<float>> read = readRaw(changed);
        if (!read)
            return std::nullopt;
        // If sox returned a few samples more or fewer, this restores the length, so the buffer
        // still covers the noted turns.
        read->resize(out.size(), 0.0f);
        out = std::move(*read);
    }
    // Noise comes after the room and the telephone, so it keeps its full bandwidth and the level
    // is measured on the speech as changed by them.
    if (condition.noiseDbfs != 0 || condition.noiseSnrDb != 0) {
        double speech = 0;
        double length = 0;
        for (const ReferenceTurn& t : meeting.turns) {
            const auto a = static_cast<std::size_t>(t.start * 16000);
            const auto b = static_cast<std::size_t>(t.end * 16000);
            // Mean power times length is the energy of a turn. Summing it and dividing by the
            // total length later averages over speech alone, so long pauses do not lower the
            // measured level.
            speech += power(out, a, b) * static_cast<double>(b - a);
            length += static_cast<double>(b - a);
        }
        // Speech at an RMS of 0.1 with a ratio of 10 dB gets noise at 0.1 × 10^(−10/20), about
        // 0.032. The lower bound of 1 avoids dividing by zero when there are no turns.
        const double level = condition.noiseSnrDb != 0
                                 ? std::sqrt(speech / std::max(1.0, length)) * std::pow(10.0, -condition.noiseSnrDb / 20)
                                 : std::pow(10.0, condition.noiseDbfs / 20);
        const std::vector<float> noise = pinkNoise(out.size(), 17);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] += static_cast<float>(noise[i] * level);
    }
    float peak = 0;
    for (const float v : out)
        peak = std::max(peak, std::fabs(v));
    // The whole meeting is scaled by one factor, which keeps the balance of voices and noise: a
    // peak of 1.98 halves every sample. Without it writeRaw would clip the loud parts.
    if (peak > 0.99f)
        for (float& v : out)
            v *= 0.99f / peak;
    return meeting;
}

inline bool writeSpokenWav(const SpokenMeeting& meeting, const QString& path)
{
    // The length is given because the text contains zero bytes, at which a plain string would end.
    // Both size fields start at zero and are filled in once the data size is known.
    QByteArray header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\0\0\0", 44);
    // The samples take a detour through a temporary raw file so that writeRaw does the clamping
    // and rounding; it is removed once read.
    const QString raw = path + QStringLiteral(".raw");
    if (!spoken_detail::writeRaw(raw, meeting.samples))
        return false;
    QFile r(raw);
    if (!r.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pcm = r.readAll();
    r.remove();
    // The RIFF size leaves out the first 8 bytes of the file, hence 44 − 8 = 36 plus the data.
    qToLittleEndian<quint32>(static_cast<quint32>(36 + pcm.size()), header.data() + 4);
    qToLittleEndian<quint32>(static_cast<quint32>(pcm.size()), header.data() + 40);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header + pcm) == header.size() + pcm.size();
}

struct HypothesisTurn
{
    double start;
    double end;
    int speaker; // any labels, told apart by value
};

struct ErrorRate
{
    double missed = 0;
    double falseAlarm = 0;
    double confusion = 0;
    double speech = 0; // seconds of reference speech scored

    // Can exceed 1, since false alarms are added but measured against reference speech alone. With
    // no reference speech scored it is 0.
    double der() const { return speech > 0 ? (missed + falseAlarm + confusion) / speech : 0.0; }
};

// Scored on 10 ms frames, leaving out `collar` seconds either side of every
// reference turn's start and end, under the one-to-one mapping of labels to
// speakers that leaves the least confusion.
inline ErrorRate diarizationErrorRate(const std::vector<ReferenceTurn>& reference,
                                      const std::vector<HypothesisTurn>& hypothesis, double collar = 0.25)
{
    double length = 0;
    int speakers = 0;
    for (const ReferenceTurn& t : reference) {
        length = std::max(length, t.end);
        speakers = std::max(speakers, t.speaker + 1);
    }
    // Labels may be any numbers; a label's position in this list becomes its bit and row number
    // below.
    std::vector<int> labels;
    for (const HypothesisTurn& t : hypothesis) {
        length = std::max(length, t.end);
        if (std::find(labels.begin(), labels.end(), t.speaker) == labels.end())
            labels.push_back(t.speaker);
    }
    // The length covers both lists, so a hypothesis running past the last reference turn still
    // fits in the frames and counts as false alarm.
    const auto frames = static_cast<std::size_t>(std::ceil(length * 100)) + 1;
    const auto frameOf = [](double seconds) { return static_cast<long>(std::lround(seconds * 100)); };
    // A turn starting at 1.0 s takes frames 75 to 124 out of the score with the default collar. A
    // turn shorter than twice the collar is left out entirely, as many back-channel words are.
    std::vector<bool> scored(frames, true);
    for (const ReferenceTurn& t : reference)
        for (const double edge : {t.start, t.end})
            for (long f = frameOf(edge - collar); f < frameOf(edge + collar); ++f)
                if (f >= 0 && static_cast<std::size_t>(f) < frames)
                    scored[static_cast<std::size_t>(f)] = false;
    // Who speaks in each frame, as bit sets.
    std::vector<unsigned> ref(frames, 0);
    std::vector<unsigned> hyp(frames, 0);
    // One bit for each speaker lets a frame hold several people at once. Speaker numbers must lie
    // between 0 and 31 to fit.
    for (const ReferenceTurn& t : reference)
        for (long f = frameOf(t.start); f < frameOf(t.end); ++f)
            ref[static_cast<std::size_t>(f)] |= 1u << t.speaker;
    for (const HypothesisTurn& t : hypothesis) {
        const auto label = std::find(labels.begin(), labels.end(), t.speaker) - labels.begin();
        for (long f = std::max(0L, frameOf(t.start)); f < frameOf(t.end); ++f)
            hyp[static_cast<std::size_t>(f)] |= 1u << label;
    }
    // The table is made square so that every label gets a partner. With three labels and two
    // speakers, one label is paired with an empty column and gains nothing.
    const int n = std::max(speakers, static_cast<int>(labels.size()));
    // together[h][r]: scored frames where label h and speaker r both speak.
    std::vector<double> together(static_cast<std::size_t>(n) * n, 0.0);
    ErrorRate rate;
    for (std::size_t f = 0; f < frames; ++f) {
        if (!scored[f])
            continue;
        // With two people speaking and one label found, the frame adds 0.02 s of speech, 0.01 s
        // missed and 0.01 s of confusion.
        const int nr = std::popcount(ref[f]);
        const int nh = std::popcount(hyp[f]);
        rate.speech += nr * 0.01;
        rate.missed += std::max(0, nr - nh) * 0.01;
        rate.falseAlarm += std::max(0, nh - nr) * 0.01;
        // For now all speech covered by a label counts as confusion; the part the best mapping
        // gets right is taken off at the end.
        rate.confusion += std::min(nr, nh) * 0.01;
        for (int h = 0; h < n; ++h)
            if (hyp[f] >> h & 1u)
                for (int r = 0; r < n; ++r)
                    if (ref[f] >> r & 1u)
                        together[static_cast<std::size_t>(h) * n + r] += 0.01;
    }
    std::vector<int> mapping(static_cast<std::size_t>(n));
    // next_permutation reaches every order only from the sorted one. The search tries n! mappings,
    // 720 for six speakers, so it suits small meetings.
    std::iota(mapping.begin(), mapping.end(), 0);
    double best = 0;
    do {
        double right = 0;
        for (int h = 0; h < n; ++h)
            right += together[static_cast<std::size_t>(h) * n + mapping[static_cast<std::size_t>(h)]];
        best = std::max(best, right);
    } while (std::next_permutation(mapping.begin(), mapping.end()));
    // The sums are built from many additions of 0.01, and rounding could otherwise leave a tiny
    // negative value.
    rate.confusion = std::max(0.0, rate.confusion - best);
    return rate;
}

} // namespace tarno::test
