#include "settings/OnboardingModel.h"

#include "preferences/LocalizationManager.h"
#include "preferences/SupportedLanguage.h"
#include "preferences/UserPreferences.h"
#include "speech/ModelDownloader.h"

#include <QLocale>

namespace tarno::settings {

OnboardingServices OnboardingServices::shared()
{
    return {&preferences::UserPreferences::shared(), &preferences::LocalizationManager::shared(),
            &speech::ModelDownloader::shared(), [] { return QLocale::system().uiLanguages(); }};
}

OnboardingModel::OnboardingModel(OnboardingServices services, std::function<void()> dismiss, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_dismiss(std::move(dismiss))
{
    connect(m_services.preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"isModelDownloaded")
            Q_EMIT buttonBarChanged();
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
        if (!preferences().isModelDownloaded() || m_checkBeforeLeavingModelPage)
            return;
        // One press, one page: a second press while the check runs would
        // otherwise jump over the AI page.
        m_checkBeforeLeavingModelPage = true;
        downloader().checkModelExistsAsync(this, [this](bool exists) {
            m_checkBeforeLeavingModelPage = false;
            if (exists)
                preferences().setIsModelDownloaded(true);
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
    preferences().setHasCompletedOnboarding(true);
    if (m_dismiss)
        m_dismiss();
}

void OnboardingModel::prepareOnShow()
{
    preferences::UserPreferences& prefs = preferences();
    const QString recognition = prefs.voiceInputLanguage();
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
            if (preferences::rawValue(language) == first) {
                chosen = first;
                break;
            }
        }
        prefs.setDefaultLanguage(chosen);
        m_services.localization->setCurrentLanguage(chosen);
    }

    downloader().checkModelExistsAsync(this, [this](bool exists) {
        if (exists)
            preferences().setIsModelDownloaded(true);
    });
}

void OnboardingModel::setAiConfigHasAPIKey(bool value)
{
    if (m_aiConfigHasAPIKey == value)
        return;
    m_aiConfigHasAPIKey = value;
    Q_EMIT buttonBarChanged();
}

void OnboardingModel::startDownload()
{
    if (m_isDownloading)
        return;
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
                if (downloader().checkModelExists())
                    preferences().setIsModelDownloaded(true);
            } else {
                m_downloadError = result.error();
            }
            m_isDownloading = false;
            Q_EMIT downloadStateChanged();
        });
}

} // namespace tarno::settings
