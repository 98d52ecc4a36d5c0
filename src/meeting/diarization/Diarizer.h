#pragma once

#include "platform/Result.h"

#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace tarno::meeting::diarization {

class SpeakerEmbeddingModel;

struct SpeakerTurn
{
    double start = 0;
    double end = 0;
    int speaker = 0; // 0 … speakerCount − 1, in order of first appearance
};

struct Diarization
{
    std::vector<SpeakerTurn> turns;
    int speakerCount = 0;
    double audioSeconds = 0;
};

// Splits a 16 kHz WAV file by speaker, reading it twice in blocks so memory
// stays flat with its length: first the frame energies that decide where
// someone speaks (voiced regions, above the noise floor), with a sample of
// the filter bank that shows the band the signal fills, then the filter
// bank of those regions, from which each window of about 1.5 s gets its
// speaker vector: the model's embedding when one is given, else the mean
// and spread of its cepstra over that band.
// The windows are clustered into as many speakers as the audio holds within
// the bounds, and each voiced frame takes the label of the nearest window.
class Diarizer final
{
public:
    struct Bounds
    {
        int minSpeakers = 1;
        int maxSpeakers = 8; // the default upper bound when none is given
    };

    // model may be null; cancelled, when set, ends the work early.
    Diarizer(const SpeakerEmbeddingModel* model, const std::atomic<bool>* cancelled = nullptr);

    // A file we cannot read gives an error with code 1 (the caller's fault);
    // a failure of the filter bank or the model, code 2.
    Result<Diarization> run(const QString& wavPath, Bounds bounds) const;

private:
    const SpeakerEmbeddingModel* m_model;
    const std::atomic<bool>* m_cancelled;
};

} // namespace tarno::meeting::diarization
