#pragma once

#include "platform/Result.h"
#include "speech/RecognitionPipeline.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarno::preferences {
class LocalizationManager;
class UserPreferences;
} // namespace tarno::preferences

namespace tarno::speech {
class ModelDownloader;
class ModelFolderWatch;
class ModelImporter;
} // namespace tarno::speech

namespace tarno::settings {

// What the wizard works with; the composition root hands in the program's
// shared services, tests their own.
struct OnboardingServices
{
    preferences::UserPreferences* preferences = nullptr;
    preferences::LocalizationManager* localization = nullptr;
    speech::ModelDownloader* downloader = nullptr;
    // The user's preferred languages, first choice first ("en-US" …).
    std::function<QStringList()> preferredLanguages;
    // What the model folder's files are checked against.
    speech::RecognizerConfig recognizer;

    // Over the program's shared instances and QLocale::system().
    static OnboardingServices shared();
};

// The first-run wizard's frame: the page index, the button bar's rules, the
// download state the model page borrows (it outlives the page) and what runs
// each time the wizard is shown. Lives on the GUI thread.
class OnboardingModel final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPageCount = 5;

    struct ButtonBar
    {
        bool previous = false;
        bool skip = false;
        // "onboarding.next" or "onboarding.complete".
        QString primaryKey;
        bool primaryEnabled = true;
    };

    OnboardingModel(OnboardingServices services, std::function<void()> dismiss, QObject* parent = nullptr);

    const OnboardingServices& services() const { return m_services; }
    preferences::UserPreferences& preferences() const { return *m_services.preferences; }
    speech::ModelDownloader& downloader() const { return *m_services.downloader; }

    int currentStep() const { return m_currentStep; }
    ButtonBar buttonBar() const;

    void previous();
    void skip();
    void primary();
    void complete();
    // Settles the two languages and checks for the model; run on each showing.
    void prepareOnShow();

    // The AI page's report of a usable configuration.
    bool aiConfigHasAPIKey() const { return m_aiConfigHasAPIKey; }
    void setAiConfigHasAPIKey(bool value);

    // The model page's download, run here so that it outlives the page.
    bool isDownloading() const { return m_isDownloading; }
    double downloadProgress() const { return m_downloadProgress; }
    QString downloadStatus() const { return m_downloadStatus; }
    std::optional<Error> downloadError() const { return m_downloadError; }
    // A start while this wizard's download runs is ignored.
    void startDownload();

    // The models folder, looked at by the model page and after a download
    // or an import; a look that finds the model ready sets isModelDownloaded.
    speech::ModelFolderWatch& folderWatch() const { return *m_folderWatch; }
    // A model set the user picked (folders or files), checked and copied in
    // the background; it runs on when the page is left.
    speech::ModelImporter& importer() const { return *m_importer; }
    void importModel(const QStringList& picked);
    void cancelImport();
    // Why the last import did not land; none after a start or a success.
    std::optional<Error> importError() const { return m_importError; }

Q_SIGNALS:
    void currentStepChanged(int step);
    // Any of the button bar's inputs changed.
    void buttonBarChanged();
    void downloadStateChanged();
    void importStateChanged();

private:
    void moveBy(int delta);

    OnboardingServices m_services;
    std::function<void()> m_dismiss;
    int m_currentStep = 0;
    bool m_aiConfigHasAPIKey = false;
    bool m_isDownloading = false;
    double m_downloadProgress = 0.0;
    QString m_downloadStatus;
    std::optional<Error> m_downloadError;
    bool m_checkBeforeLeavingModelPage = false;
    speech::ModelFolderWatch* m_folderWatch = nullptr;
    speech::ModelImporter* m_importer = nullptr;
    std::optional<Error> m_importError;
};

} // namespace tarno::settings
