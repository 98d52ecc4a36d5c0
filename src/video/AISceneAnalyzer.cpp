#include "video/AISceneAnalyzer.h"

#include "ai/AIProtocolType.h"
#include "ai/OllamaService.h"
#include "ai/ScenarioConfig.h"
#include "media/FileRemoval.h"
#include "media/MediaFile.h"
#include "media/VideoProcessingError.h"
#include "platform/AppPaths.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "speech/SpeechRecognizer.h"
#include "video/AudioExtraction.h"
#include "video/FrameGrabbing.h"
#include "video/FrameReader.h"
#include "video/MediaJob.h"
#include "video/SceneFusion.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarno::video {

namespace {

constexpr char16_t kSceneTag[] = u"AISceneAnalyzer";
constexpr char16_t kAudioTag[] = u"AudioSegmentAnalyzer";
constexpr double kVisionTimeout = 30.0;
constexpr double kTopicTimeout = 5.0;

using ai::AIProtocolType;
using ai::AIServiceProfile;

QString oneDecimal(double value)
{
    return QString::asprintf("%.1f", value);
}

ai::OllamaService& ollamaOf(const AnalysisServices& services)
{
    return services.ollama ? *services.ollama : ai::OllamaService::shared();
}

void transcribeWith(const AnalysisServices& services, const QUrl& audio, QObject* context, TranscriptCallback done)
{
    if (services.transcribe)
        return services.transcribe(audio, context, std::move(done));
    speech::SpeechRecognizer::shared().transcribeAudioFile(audio, voice::TranscriptLanguage::auto_, context,
                                                           std::move(done));
}

// Seconds of a media file, or the opener's error.
Result<double> loadDuration(const QString& path)
{
    Result<FormatContextPtr> opened = openMediaFile(path);
    if (!opened)
        return opened.error();
    return mediaDuration(opened.value().get());
}

void durationJob(const QUrl& url, QObject* context, std::function<void(Result<double>)> done)
{
    runMediaJob<double>(
        context,
        [url](const JobLifetime&) -> Result<double> {
            Result<QString> path = localMediaPath(url);
            if (!path)
                return path.error();
            return loadDuration(path.value());
        },
        std::move(done));
}

// A pass that ends when its owner goes; callbacks run only while it lives.
class Pass : public QObject
{
public:
    explicit Pass(QObject* owner) : m_owner(owner)
    {
        if (owner)
            connect(owner, &QObject::destroyed, this, [this] { deleteLater(); });
    }

protected:
    bool ownerGone() const { return !m_owner; }

    QPointer<QObject> m_owner;
};

class VisualPass final : public Pass
{
public:
    using Done = std::function<void(Result<QList<VisualChange>>)>;

    VisualPass(QObject* owner, QUrl video, QString model, AIServiceProfile profile, double interval,
               bool thumbnails, AnalysisServices services, AnalysisProgress progress, Done done)
        : Pass(owner), m_video(std::move(video)), m_model(std::move(model)), m_profile(std::move(profile)),
          m_interval(interval), m_thumbnails(thumbnails), m_services(std::move(services)),
          m_progress(std::move(progress)), m_done(std::move(done))
    {
    }

    void start()
    {
        runMediaJob<std::shared_ptr<FrameReader>>(
            this,
            [video = m_video](const JobLifetime&) -> Result<std::shared_ptr<FrameReader>> {
                Result<QString> path = localMediaPath(video);
                if (!path)
                    return path.error();
                Result<std::unique_ptr<FrameReader>> reader = FrameReader::open(path.value());
                if (!reader)
                    return reader.error();
                return std::shared_ptr<FrameReader>(std::move(reader.value()));
            },
            [this](Result<std::shared_ptr<FrameReader>> reader) {
                if (!reader)
                    return finish(reader.error());
                m_reader = reader.value();
                m_duration = m_reader->duration();
                m_count = static_cast<int>(std::floor(m_duration / m_interval)) + 1;
                next();
            });
    }

private:
    void next()
    {
        if (ownerGone())
            return;
        if (m_index >= m_count) {
            logLine(u"✅", kSceneTag,
                    QStringLiteral(u"视觉分析完成: 总样本数=%1, 成功=%2, 提取失败=%3, AI分析失败=%4, 变化点=%5")
                        .arg(m_count)
                        .arg(m_count - m_extractFailures - m_aiFailures)
                        .arg(m_extractFailures)
                        .arg(m_aiFailures)
                        .arg(m_results.size()));
            // Not one frame got an answer: the model was never reached, and
            // "no change" would hide it.
            if (m_aiFailures > 0 && !m_answered)
                return finish(m_lastAiError);
            return finish(m_results);
        }
        m_time = std::clamp(roundedToMediaTime(m_index * m_interval), 0.0, m_duration);
        const int skipped = m_extractFailures + m_aiFailures;
        QString status = QStringLiteral(u"视觉分析: 分析帧 %1/%2 (时间: %3秒)")
                             .arg(m_index + 1)
                             .arg(m_count)
                             .arg(oneDecimal(m_time));
        if (skipped > 0)
            status += QStringLiteral(u" (已跳过 %1 个无法处理的帧)").arg(skipped);
        m_progress(double(m_index) / double(m_count) * 0.5, status);
        runMediaJob<QImage>(
            this,
            [reader = m_reader, t = m_time](const JobLifetime&) -> Result<QImage> {
                Result<const AVFrame*> frame = reader->frameAt(t);
                if (!frame)
                    return frame.error();
                return reader->image(frame.value());
            },
            [this](Result<QImage> image) { decoded(std::move(image)); });
    }

    void decoded(Result<QImage> image)
    {
        if (!image) {
            logLine(u"⚠️", kSceneTag,
                    QStringLiteral(u"无法提取第 %1 帧 (时间: %2秒): %3")
                        .arg(m_index + 1)
                        .arg(oneDecimal(m_time), image.error().message));
            ++m_extractFailures;
            ++m_index;
            return next();
        }
        QImage frame = std::move(image.value());
        auto answered = [this, frame](Result<QString> answer) { this->answered(frame, std::move(answer)); };
        // The profile's kind gives the request its form and image parts.
        ai::OllamaService& ollama = ollamaOf(m_services);
        const ai::ScenarioConfig target{m_profile, m_model, kVisionTimeout};
        if (m_previousFrame && m_previousAnswer) {
            ollama.compareImages(*m_previousFrame, frame, target, this, answered);
            return;
        }
        const QString prompt = QStringLiteral(u"请描述这张图片中的场景、人物、动作和主要元素。用简洁的中文描述。");
        ollama.analyzeImage(frame, prompt, target, this, answered);
    }

    void answered(const QImage& frame, Result<QString> answer)
    {
        if (!answer) {
            logLine(u"⚠️", kSceneTag,
                    QStringLiteral(u"AI分析第 %1 帧失败 (时间: %2秒): %3")
                        .arg(m_index + 1)
                        .arg(oneDecimal(m_time), answer.error().message));
            ++m_aiFailures;
            m_lastAiError = answer.error();
        } else {
            m_answered = true;
            const QString& text = answer.value();
            if (m_previousAnswer && text != *m_previousAnswer)
                m_results.append(VisualChange{m_time, text, m_thumbnails ? std::optional<QImage>(frame) : std::nullopt});
            m_previousFrame = frame;
            m_previousAnswer = text;
        }
        ++m_index;
        next();
    }

    void finish(Result<QList<VisualChange>> result)
    {
        if (!ownerGone())
            m_done(std::move(result));
        deleteLater();
    }

    QUrl m_video;
    QString m_model;
    AIServiceProfile m_profile;
    double m_interval;
    bool m_thumbnails;
    AnalysisServices m_services;
    AnalysisProgress m_progress;
    Done m_done;
    std::shared_ptr<FrameReader> m_reader;
    double m_duration = 0;
    int m_count = 0;
    int m_index = 0;
    double m_time = 0;
    int m_extractFailures = 0;
    int m_aiFailures = 0;
    bool m_answered = false;
    Error m_lastAiError;
    std::optional<QImage> m_previousFrame;
    std::optional<QString> m_previousAnswer;
    QList<VisualChange> m_results;
};

class AudioPass final : public Pass
{
public:
    using Done = std::function<void(Result<QList<AudioSegment>>)>;

    AudioPass(QObject* owner, QUrl video, QString endpoint, QString model, std::optional<QString> key,
              double segment, AIProtocolType protocol, AnalysisServices services, AnalysisProgress progress,
              Done done)
        : Pass(owner), m_video(std::move(video)), m_endpoint(std::move(endpoint)), m_model(std::move(model)),
          m_key(std::move(key)), m_segment(segment), m_protocol(protocol), m_services(std::move(services)),
          m_progress(std::move(progress)), m_done(std::move(done)),
          m_folder(platform::AppPaths::privateTempDir() + QStringLiteral("/audio-segments-XXXXXX"))
    {
    }

    void start()
    {
        logLine(u"🎵", kAudioTag, QStringLiteral(u"开始分析音频分段"));
        m_progress(0.1, QStringLiteral(u"正在提取音频..."));
        if (!m_folder.isValid())
            return finish(VideoProcessingError::unknown(m_folder.errorString()).toError());
        m_wav = QDir(m_folder.path()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                               QStringLiteral(".wav"));
        auto report = [this](const QString& status, double overall) { m_progress(overall, status); };
        extractAudioTrack(m_video, QUrl::fromLocalFile(m_wav), AudioFormat::wav, this,
                          reportAudioExtractionProgress(report, 0.1, 0.2), [this](Result<QUrl> written) {
                              if (!written)
                                  return finish(written.error());
                              QFile::setPermissions(m_wav, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                              durationJob(QUrl::fromLocalFile(m_wav), this, [this](Result<double> d) {
                                  if (!d)
                                      return finish(d.error());
                                  if (!(d.value() > 0))
                                      return finish(
                                          VideoProcessingError(VideoProcessingError::Case::invalidVideoFile).toError());
                                  m_duration = d.value();
                                  m_count = static_cast<int>(std::ceil(m_duration / m_segment));
                                  next();
                              });
                          });
    }

private:
    void next()
    {
        if (ownerGone())
            return;
        if (m_index >= m_count) {
            const bool allFailed = std::all_of(m_segments.begin(), m_segments.end(),
                                               [](const AudioSegment& s) { return s.failure.has_value(); });
            if (!m_segments.isEmpty() && allFailed)
                return finish(m_lastError);
            const auto changes = std::count_if(m_segments.begin(), m_segments.end(),
                                               [](const AudioSegment& s) { return s.semanticChange; });
            m_progress(1.0, QStringLiteral(u"音频分析完成，发现 %1 个话题变化点").arg(changes));
            return finish(m_segments);
        }
        m_progress(0.3 + 0.5 * double(m_index) / double(m_count),
                   QStringLiteral(u"正在分析音频分段 %1/%2...").arg(m_index + 1).arg(m_count));
        m_start = m_segment * m_index;
        m_end = std::min(m_start + m_segment, m_duration);
        m_segmentFile = QDir(m_folder.path()).filePath(QStringLiteral("segment_%1.m4a").arg(m_index));
        runMediaJob<bool>(
            this,
            [wav = m_wav, out = m_segmentFile, s = m_start, e = m_end](const JobLifetime&) -> Result<bool> {
                Result<void> exported = blocking::exportAudioSegment(wav, out, s, e);
                if (!exported)
                    return exported.error();
                QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                return true;
            },
            [this](Result<bool> exported) {
                if (!exported)
                    return segmentFailed(exported.error());
                transcribeWith(m_services, QUrl::fromLocalFile(m_segmentFile), this,
                               [this](const Result<QString>& text) { transcribed(text); });
            });
    }

    void transcribed(const Result<QString>& text)
    {
        if (!text)
            return segmentFailed(text.error());
        const QString transcript = text.value();
        if (transcript.isEmpty()) {
            m_segments.append(AudioSegment{m_start, m_end, transcript, std::nullopt, false});
            return segmentDone();
        }
        const AIServiceProfile profile =
            transientAnalysisProfile(m_protocol, m_endpoint, m_key, m_model, kTopicTimeout);
        AudioSegmentAnalyzer::analyzeTopic(
            transcript, profile, m_model, this,
            [this, transcript](Result<QString> topic) {
                if (!topic) {
                    m_segments.append(AudioSegment{m_start, m_end, transcript, std::nullopt, false});
                    m_previousTopic.reset();
                } else {
                    const bool change = !m_previousTopic || topic.value() != *m_previousTopic;
                    m_segments.append(AudioSegment{m_start, m_end, transcript, topic.value(), change});
                    m_previousTopic = topic.value();
                }
                segmentDone();
            },
            m_services);
    }

    // One segment that cannot be cut or recognised (a near-empty last
    // piece, say) costs only itself; the previous topic stays.
    void segmentFailed(const Error& error)
    {
        logLine(u"⚠️", kAudioTag,
                QStringLiteral(u"音频分段 %1/%2 处理失败，已跳过 (时间: %3-%4秒): %5")
                    .arg(m_index + 1)
                    .arg(m_count)
                    .arg(oneDecimal(m_start), oneDecimal(m_end), error.message));
        AudioSegment failed{m_start, m_end, QString(), std::nullopt, false};
        failed.failure = error.message;
        m_segments.append(failed);
        m_lastError = error;
        segmentDone();
    }

    void segmentDone()
    {
        removeFileIgnoringError(m_segmentFile);
        ++m_index;
        next();
    }

    void finish(Result<QList<AudioSegment>> result)
    {
        if (!ownerGone())
            m_done(std::move(result));
        deleteLater();
    }

    QUrl m_video;
    QString m_endpoint;
    QString m_model;
    std::optional<QString> m_key;
    double m_segment;
    AIProtocolType m_protocol;
    AnalysisServices m_services;
    AnalysisProgress m_progress;
    Done m_done;
    // Removed with everything in it when the pass ends, however it ends.
    QTemporaryDir m_folder;
    QString m_wav;
    QString m_segmentFile;
    double m_duration = 0;
    int m_count = 0;
    int m_index = 0;
    double m_start = 0;
    double m_end = 0;
    std::optional<QString> m_previousTopic;
    QList<AudioSegment> m_segments;
    Error m_lastError;
};

class AnalysisRun final : public Pass
{
public:
    using Done = std::function<void(Result<QList<AISceneChangePoint>>)>;

    AnalysisRun(QObject* owner, QUrl video, AIServiceProfile profile, QString visionModel, QString textModel,
                double interval, double segment, bool thumbnails, AnalysisServices services,
                AnalysisProgress progress, Done done)
        : Pass(owner), m_video(std::move(video)), m_profile(std::move(profile)),
          m_visionModel(std::move(visionModel)), m_textModel(std::move(textModel)), m_interval(interval),
          m_segment(segment), m_thumbnails(thumbnails), m_services(std::move(services)),
          m_progress(std::move(progress)), m_done(std::move(done))
    {
    }

    void start()
    {
        const QString endpoint = m_profile.effectiveEndpoint();
        const std::optional<QString> key = m_profile.requestApiKey();
        logLine(u"🤖", kSceneTag, QStringLiteral(u"开始 AI 多模态场景分析"));
        durationJob(m_video, this, [this, endpoint, key](Result<double> d) {
            if (!d)
                return finish(d.error());
            if (!(d.value() > 0))
                return finish(VideoProcessingError(VideoProcessingError::Case::invalidVideoFile).toError());
            const QString model = m_textModel.isEmpty() ? QStringLiteral("gemma2:2b") : m_textModel;
            // The passes keep the caller's provider kind, so each request takes
            // that provider's form.
            const AIProtocolType kind = m_profile.protocolType;
            const AIServiceProfile transient = transientAnalysisProfile(kind, endpoint, key, model, kVisionTimeout);
            auto* visual = new VisualPass(this, m_video, m_visionModel, transient, m_interval, m_thumbnails,
                                          m_services, m_progress, [this](Result<QList<VisualChange>> r) {
                                              m_visual = std::move(r);
                                              if (!*m_visual) {
                                                  delete m_audioPass.data();
                                                  return finish(m_visual->error());
                                              }
                                              joined();
                                          });
            auto* audio = new AudioPass(
                this, m_video, transient.effectiveEndpoint(), model, transient.requestApiKey(), m_segment, kind,
                m_services,
                [this](double f, const QString& s) { m_progress(0.5 + 0.3 * f, QStringLiteral(u"音频分析: ") + s); },
                [this](Result<QList<AudioSegment>> r) {
                    m_audio = std::move(r);
                    joined();
                });
            m_audioPass = audio;
            visual->start();
            audio->start();
        });
    }

private:
    void joined()
    {
        if (!m_visual || !m_audio || !*m_visual)
            return;
        if (!*m_audio)
            return finish(m_audio->error());
        m_progress(0.8, QStringLiteral(u"正在融合视觉和音频分析结果..."));
        const QList<AISceneChangePoint> points = fuseVisualAndAudioChanges(m_visual->value(), m_audio->value());
        QString summary = QStringLiteral(u"AI 分析完成，发现 %1 个关键转折点").arg(points.size());
        const auto failed = std::count_if(m_audio->value().begin(), m_audio->value().end(),
                                          [](const AudioSegment& s) { return s.failure.has_value(); });
        if (failed > 0)
            summary += QStringLiteral(u"（%1 个音频分段识别失败，已跳过）").arg(failed);
        m_progress(1.0, summary);
        finish(points);
    }

    void finish(Result<QList<AISceneChangePoint>> result)
    {
        if (m_finished)
            return;
        m_finished = true;
        if (!ownerGone())
            m_done(std::move(result));
        deleteLater();
    }

    QUrl m_video;
    AIServiceProfile m_profile;
    QString m_visionModel;
    QString m_textModel;
    double m_interval;
    double m_segment;
    bool m_thumbnails;
    AnalysisServices m_services;
    AnalysisProgress m_progress;
    Done m_done;
    QPointer<AudioPass> m_audioPass;
    std::optional<Result<QList<VisualChange>>> m_visual;
    std::optional<Result<QList<AudioSegment>>> m_audio;
    bool m_finished = false;
};

} // namespace

AIServiceProfile transientAnalysisProfile(AIProtocolType protocol, const QString& endpoint,
                                          const std::optional<QString>& apiKey, const QString& model,
                                          double timeout)
{
    AIServiceProfile p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral(u"临时配置");
    p.protocolType = protocol;
    p.endpoint = endpoint;
    p.apiKey = apiKey.value_or(QString());
    p.defaultModel = model.isEmpty() ? QStringLiteral("gemma2:2b") : model;
    p.timeout = timeout;
    p.isDefault = false;
    p.createdAt = ai::Timestamp::now();
    p.updatedAt = p.createdAt;
    return p;
}

void AISceneAnalyzer::analyzeVideo(const QUrl& video, const AIServiceProfile& profile, const QString& visionModel,
                                   const QString& textModel, double frameInterval, double segmentDuration,
                                   bool keepThumbnails, QObject* context, AnalysisProgress progress,
                                   std::function<void(Result<QList<AISceneChangePoint>>)> done,
                                   const AnalysisServices& services)
{
    (new AnalysisRun(context, video, profile, visionModel, textModel, frameInterval, segmentDuration,
                     keepThumbnails, services, platform::guarded<double, const QString&>(context, std::move(progress)),
                     platform::guarded<Result<QList<AISceneChangePoint>>>(context, std::move(done))))
        ->start();
}

void analyzeScenesWithAI(const QUrl& video, const QString& visionModel, const AIServiceProfile& profile,
                         double interval, bool keepThumbnails, QObject* context, AnalysisProgress progress,
                         std::function<void(Result<QList<VisualChange>>)> done, const AnalysisServices& services)
{
    (new VisualPass(context, video, visionModel, profile, interval, keepThumbnails, services,
                    platform::guarded<double, const QString&>(context, std::move(progress)),
                    platform::guarded<Result<QList<VisualChange>>>(context, std::move(done))))
        ->start();
}

void AudioSegmentAnalyzer::analyzeAudioSegments(const QUrl& video, const QString& endpoint, const QString& model,
                                                const std::optional<QString>& apiKey, double segmentDuration,
                                                QObject* context, AnalysisProgress progress,
                                                std::function<void(Result<QList<AudioSegment>>)> done,
                                                const AnalysisServices& services, AIProtocolType protocol)
{
    (new AudioPass(context, video, endpoint, model, apiKey, segmentDuration, protocol, services,
                   platform::guarded<double, const QString&>(context, std::move(progress)),
                   platform::guarded<Result<QList<AudioSegment>>>(context, std::move(done))))
        ->start();
}

void AudioSegmentAnalyzer::analyzeTopic(const QString& transcript, const AIServiceProfile& profile,
                                        const std::optional<QString>& model, QObject* context,
                                        std::function<void(Result<QString>)> done, const AnalysisServices& services)
{
    const QString prompt = QStringLiteral(u"请分析以下文本片段的主要话题或主题，用一句话简洁概括（不超过10个字）。\n\n文本：") +
                           transcript + QStringLiteral(u"\n\n只返回话题，不要其他解释。");
    const QString chosen = model && !model->isEmpty() ? *model : profile.defaultModel;
    const QString system = QStringLiteral(u"你是一个话题分析助手，擅长从文本中提取主要话题。");
    auto trimmed = [done = std::move(done)](Result<QString> reply) {
        if (!reply)
            return done(reply.error());
        done(reply.value().trimmed());
    };
    ollamaOf(services).optimizeText(prompt, ai::ScenarioConfig{profile, chosen, kTopicTimeout}, system, false,
                                    false, context, trimmed);
}

} // namespace tarno::video
