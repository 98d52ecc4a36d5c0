#pragma once

#include "ai/AIServiceProfile.h"
#include "platform/Result.h"
#include "video/VideoTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarno::ai {
class OllamaService;
}

namespace tarno::video {

// An overall fraction and the status text to show.
using AnalysisProgress = std::function<void(double fraction, const QString& status)>;
using TranscriptCallback = std::function<void(const Result<QString>&)>;

// What the analysis passes talk to; empty members are the program's own
// (OllamaService::shared(), SpeechRecognizer::shared()).
struct AnalysisServices
{
    ai::OllamaService* ollama = nullptr;
    std::function<void(const QUrl& audio, QObject* context, TranscriptCallback done)> transcribe;
};

// Every pass runs on the GUI thread as a chain of media jobs and requests;
// progress and done arrive on the context's thread, and a run whose context
// is gone sends no further request.
class AISceneAnalyzer final
{
public:
    // Both passes at once, then their fusion, sorted by time. A failed visual
    // pass stops the audio pass; a failed audio pass fails the run. Segments
    // that failed alone are counted in the final status text.
    static void analyzeVideo(const QUrl& video, const ai::AIServiceProfile& profile, const QString& visionModel,
                             const QString& textModel, double frameInterval, double segmentDuration,
                             bool keepThumbnails, QObject* context, AnalysisProgress progress,
                             std::function<void(Result<QList<AISceneChangePoint>>)> done,
                             const AnalysisServices& services = {});
};

// The visual pass: one sample every `interval` seconds, described, then each
// compared with the last usable one; a sample whose answer differs from the
// previous answer is a change. Fails with the last request's error when
// requests were made and not one was answered.
void analyzeScenesWithAI(const QUrl& video, const QString& visionModel, const ai::AIServiceProfile& profile,
                         double interval, bool keepThumbnails, QObject* context, AnalysisProgress progress,
                         std::function<void(Result<QList<VisualChange>>)> done,
                         const AnalysisServices& services = {});

class AudioSegmentAnalyzer final
{
public:
    // The sound in segments of segmentDuration seconds, each transcribed and
    // given a topic. Works in a private folder of its own, removed on every
    // way out. `protocol` is the provider kind the topic requests take. A
    // segment that cannot be cut or transcribed is logged and kept with its
    // failure; when every segment fails, the pass fails with the last error.
    static void analyzeAudioSegments(const QUrl& video, const QString& endpoint, const QString& model,
                                     const std::optional<QString>& apiKey, double segmentDuration,
                                     QObject* context, AnalysisProgress progress,
                                     std::function<void(Result<QList<AudioSegment>>)> done,
                                     const AnalysisServices& services = {},
                                     ai::AIProtocolType protocol = ai::AIProtocolType::ollama);

    // The transcript's topic, trimmed.
    static void analyzeTopic(const QString& transcript, const ai::AIServiceProfile& profile,
                             const std::optional<QString>& model, QObject* context,
                             std::function<void(Result<QString>)> done, const AnalysisServices& services = {});
};

// The transient "临时配置" profile of a run.
ai::AIServiceProfile transientAnalysisProfile(ai::AIProtocolType protocol, const QString& endpoint,
                                              const std::optional<QString>& apiKey, const QString& model,
                                              double timeout);

} // namespace tarno::video
