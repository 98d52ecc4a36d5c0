#pragma once

#include "platform/Result.h"
#include "speech/RecognitionPipeline.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace tarno::speech {

// The error code of an import the user cancelled.
inline constexpr int kImportCancelledCode = 304;

// The files of one model set as the user picked them; empty where absent.
struct ModelSetSources
{
    QString model;  // "model.onnx" or "model_quant.onnx"
    QString tokens; // "tokens.json"
    QString cmvn;   // "am.mvn"
    QString config; // "config.yaml", copied along, never read

    // A picked folder is searched for the four files, picked files are
    // taken by their names; anything else is left out.
    static ModelSetSources fromPicked(const QStringList& paths);
};

// Checks a set against what the recogniser needs, before anything is copied.
// Files the set lacks are taken from the models folder. The error's message
// is the user's reason.
Result<void> checkModelSet(const ModelSetSources& sources, const QString& modelsDirectory,
                           const RecognizerConfig& config);

// Imports a downloaded model set into the models folder: checks it, then
// copies it in the background. Each file lands whole or not at all: it is
// written beside its place under a temporary name and renamed in only when
// every file of the set has been written, so a failed or cancelled import
// leaves the folder as it was. GUI thread.
class ModelImporter final : public QObject
{
    Q_OBJECT

public:
    enum class Stage
    {
        idle,
        checking,
        copying,
    };

    ModelImporter(std::function<QString()> modelsDirectory, RecognizerConfig config, QObject* parent = nullptr);
    // Cancels a running import and waits for it to stop.
    ~ModelImporter() override;

    // Ignored while an import runs.
    void start(const QStringList& picked);
    void cancel();

    Stage stage() const { return m_stage; }
    bool isRunning() const { return m_stage != Stage::idle; }
    // Of the bytes to copy, 0 to 1.
    double progress() const { return m_progress; }

Q_SIGNALS:
    void stageChanged(tarno::speech::ModelImporter::Stage stage);
    void progressChanged(double progress);
    // Once per start; a cancelled import ends with kImportCancelledCode and
    // the "model.import.cancelled" text.
    void finished(const tarno::Result<void>& result);

private:
    struct Job;
    void setStage(Stage stage);
    void end(const Result<void>& result);

    std::function<QString()> m_modelsDirectory;
    RecognizerConfig m_config;
    Stage m_stage = Stage::idle;
    double m_progress = 0.0;
    std::shared_ptr<Job> m_job;
    QFutureWatcher<Result<void>> m_watcher;
};

} // namespace tarno::speech
