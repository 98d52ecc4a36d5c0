#pragma once

#include "speech/RecognitionPipeline.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QPushButton;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::speech {

class ModelDownloader;
class ModelFolderRow;
class ModelFolderWatch;

// The speech model's status row for the settings: whether the models folder
// holds a set the recogniser can use (the folder watch's readiness, as in the
// first-run wizard) and, while it does not, a button that opens the wizard in
// a sheet. Until the first look it shows the setting isModelDownloaded, then
// keeps that setting in line with what it finds, and updates itself when a
// download ends anywhere or the models folder changes; shows the folder and
// what the model still lacks there.
class ModelFileInfoView final : public QWidget
{
    Q_OBJECT

public:
    // The wizard shown in the sheet; calling dismiss closes the sheet.
    using OnboardingFactory = std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)>;

    // Over ModelDownloader::shared() and UserPreferences::shared().
    explicit ModelFileInfoView(QWidget* parent = nullptr);
    ModelFileInfoView(ModelDownloader& downloader, preferences::UserPreferences& preferences,
                      RecognizerConfig recognizer = RecognizerConfig::standard(), QWidget* parent = nullptr);
    ~ModelFileInfoView() override;

    // Set once by the program before any view opens its sheet.
    static void setOnboardingFactory(OnboardingFactory factory);

    bool isModelDownloaded() const { return m_isModelDownloaded; }
    ModelFolderWatch& folderWatch() const { return *m_folderWatch; }
    bool showOnboarding() const { return m_showOnboarding; }
    // Has the folder looked at again; the answer is shown and stored in the
    // setting when the look ends.
    void refreshModelStatus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setShowOnboarding(bool show);
    void updateContent();
    void setModelDownloaded(bool exists);

    ModelDownloader& m_downloader;
    preferences::UserPreferences& m_preferences;
    bool m_isModelDownloaded = false;
    bool m_showOnboarding = false;
    bool m_settingSeen = false;

    QLabel* m_icon = nullptr;
    QLabel* m_statusText = nullptr;
    QPushButton* m_downloadButton = nullptr;
    QLabel* m_infoIcon = nullptr;
    QLabel* m_infoText = nullptr;
    ModelFolderWatch* m_folderWatch = nullptr;
    ModelFolderRow* m_folderRow = nullptr;
    QPointer<QDialog> m_sheet;
};

} // namespace tarno::speech
