/*
 * Drives a five-page wizard: moveBy() changes the page index, and buttonBar() and primary() each
 * switch on it, so their rules for pages 2 and 3 must agree. The download, the import and the
 * folder watch are held here and report through signals. The preference isModelDownloaded opens
 * the primary button of page 2; a look at the folder, or the check made on leaving that page, sets
 * it to true, and the preference's change signal then refreshes the button bar.
 */
#include "settings/OnboardingModel.h"

#include "preferences/LocalizationManager.h"
#include "preferences/SupportedLanguage.h"
#include "preferences/UserPreferences.h"
#include "speech/ModelDownloader.h"
#include "speech/ModelFolderWatch.h"
#include "speech/ModelImporter.h"

#include <QLocale>

namespace tarno::settings {

OnboardingServices OnboardingServices::shared()
{
    return {&preferences::UserPreferences::shared(), &preferences::LocalizationManager::shared(),
            &speech::ModelDownloader::shared(), [] { return QLocale::system().uiLanguages(); },
            speech::RecognizerConfig::standard()};
}

OnboardingModel::OnboardingModel(OnboardingServices services, std::function<void()> dismiss, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_dismiss(std::move(dismiss))
{
    connect(m_services.preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"isModelDownloaded")
            Q_EMIT buttonBarChanged();
    });
    // The lambda holds the downloader and not a path, so each call yields the directory the
    // downloader names at that moment.
    const auto folder = [downloader = m_services.downloader] { return downloader->modelsDirectory(); };
    m_folderWatch = new speech::ModelFolderWatch(folder, m_services.recognizer, this);
    connect(m_folderWatch, &speech::ModelFolderWatch::looked, this, [this] {
        if (m_folderWatch->isReady())
            preferences().setIsModelDownloaded(true);
    });
    m_importer = new speech::ModelImporter(folder, m_services.recognizer, this);
    connect(m_importer, &speech::ModelImporter::stageChanged, this, &OnboardingModel::importStateChanged);
    connect(m_importer, &speech::ModelImporter::progressChanged, this, &OnboardingModel::importStateChanged);
    connect(m_importer, &speech::ModelImporter::finished, this, [this](const Result<void>& result) {
        if (result.ok())
            m_importError.reset();
        else
            m_importError = result.error();
        // Looks at the folder after a failed import as well. The look, not the import's result, is
        // what sets isModelDownloaded.
        m_folderWatch->refresh();
        Q_EMIT importStateChanged();
    });
}

OnboardingModel::ButtonBar OnboardingModel::buttonBar() const
{
    ButtonBar bar;
    bar.previous = m_currentStep >= 1;
    bar.primaryKey = QStringLiteral("onboarding.next");
    switch (m_currentStep) {
    case 2:
        bar.primaryEnabled = preferences().isModelDownloaded();
        break;
    case 3:
        bar.skip = true;
        // With a key reported, the primary button ends the wizard from this page, and page 4 is
        // then reached through skip().
        if (m_aiConfigHasAPIKey)
            bar.primaryKey = QStringLiteral("onboarding.complete");
        break;
    case 4:
        bar.primaryKey = QStringLiteral("onboarding.complete");
        break;
    default:
        break;
    }
    return bar;
}

void OnboardingModel::moveBy(int delta)
{
    // Keeps the index within 0 to 4. A move past either end leaves it unchanged and so emits
    // nothing.
    const int next = std::clamp(m_currentStep + delta, 0, kPageCount - 1);
    if (next == m_currentStep)
        return;
    m_currentStep = next;
    Q_EMIT currentStepChanged(m_currentStep);
    Q_EMIT buttonBarChanged();
}

void OnboardingModel::previous()
{
    if (m_currentStep >= 1)
        moveBy(-1);
}

void OnboardingModel::skip()
{
    if (m_currentStep == 3)
        moveBy(1);
}

void OnboardingModel::primary()
{
    switch (m_currentStep) {
    case 2:
        // Tests the preference itself too, so a call made while the button is disabled does
        // nothing.
        if (!preferences().isModelDownloaded() || m_checkBeforeLeavingModelPage)
            return;
        // One press, one page: a second press while the check runs would
        // otherwise jump over the AI page.
        m_checkBeforeLeavingModelPage = true;
        downloader().checkModelExistsAsync(this, [this](bool exists) {
            m_checkBeforeLeavingModelPage = false;
            // A negative answer neither clears the preference nor holds the user back: the page
            // still advances.
            if (exists)
                preferences().setIsModelDownloaded(true);
            // previous() may have left the page while the check ran; moving on then would shift
            // the wrong page.
            if (m_currentStep == 2)
                moveBy(1);
        });
        return;
    case 3:
        if (m_aiConfigHasAPIKey)
            complete();
        else
            moveBy(1);
        return;
    case 4:
        complete();
        return;
    default:
        moveBy(1);
        return;
    }
}

void OnboardingModel::complete()
{
    // Stored first, so that the dismiss callback already finds onboarding marked as completed.
    preferences().setHasCompletedOnboarding(true);
    if (m_dismiss)
        m_dismiss();
}

void OnboardingModel::prepareOnShow()
{
    preferences::UserPreferences& prefs = preferences();
    const QString recognition = prefs.voiceInputLanguage();
    // An empty or "auto" recognition language becomes "zh" on each showing; a specific choice is
    // kept.
    if (recognition.isEmpty() || recognition == u"auto")
        prefs.setVoiceInputLanguage(QStringLiteral("zh"));

    const QString stored = prefs.defaultLanguage();
    if (!stored.isEmpty()) {
        m_services.localization->setCurrentLanguage(stored);
    } else {
        const QStringList preferred = m_services.preferredLanguages ? m_services.preferredLanguages() : QStringList();
        const QString first = preferred.isEmpty() ? QStringLiteral("zh-Hans") : preferred.first();
        QString chosen = QStringLiteral("zh-Hans");
        for (preferences::SupportedLanguage language : preferences::allSupportedLanguages) {
            // Only the first preferred language is tried, and it must equal a raw value exactly.
            // Without a match, chosen stays "zh-Hans", even if a later preference is supported.
            if (preferences::rawValue(language) == first) {
                chosen = first;
                break;
            }
        }
        // Stored as well as applied, so the next showing takes the branch above and no longer asks
        // for the system's languages.
        prefs.setDefaultLanguage(chosen);
        m_services.localization->setCurrentLanguage(chosen);
    }

    // Its answer sets isModelDownloaded when the model is ready.
    m_folderWatch->refresh();
}

void OnboardingModel::setAiConfigHasAPIKey(bool value)
{
    // An unchanged report emits nothing, which spares listeners a needless rebuild.
    if (m_aiConfigHasAPIKey == value)
        return;
    m_aiConfigHasAPIKey = value;
    Q_EMIT buttonBarChanged();
}

void OnboardingModel::startDownload()
{
    if (m_isDownloading)
        return;
    // Set before the downloader is called, so that a second start during the download returns at
    // the test above.
    m_isDownloading = true;
    m_downloadError.reset();
    Q_EMIT downloadStateChanged();
    const QString url = preferences().modelDownloadURL();
    downloader().downloadModel(
        url,
        [this](double fraction, const QString& status, const QString&) {
            m_downloadProgress = fraction;
            m_downloadStatus = status;
            Q_EMIT downloadStateChanged();
        },
        this,
        [this](const Result<void>& result) {
            if (result.ok()) {
                // A downloaded model.onnx may still lack its own token table.
                m_folderWatch->refresh();
            } else {
                m_downloadError = result.error();
            }
            // Cleared after the error is stored and before the signal, so listeners see the end of
            // the download and its outcome together.
            m_isDownloading = false;
            Q_EMIT downloadStateChanged();
        });
}

void OnboardingModel::importModel(const QStringList& picked)
{
    // A running import goes on undisturbed: the new selection is dropped and the error state is
    // not touched.
    if (m_importer->isRunning())
        return;
    m_importError.reset();
    m_importer->start(picked);
    Q_EMIT importStateChanged();
}

void OnboardingModel::cancelImport()
{
    m_importer->cancel();
}

} // namespace tarno::settings
