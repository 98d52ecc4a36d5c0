#pragma once

#include "platform/Result.h"
#include "settings/screens/ModelDownloadStatusContentView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tarno::speech {
class ModelFolderRow;
}

namespace tarno::settings {

class ModelDownloadStepModel;
class OnboardingModel;

// The page's red line for a failed download: "下载失败：…" once.
QString downloadErrorLine(const Error& error);

// The wizard's third page: the model's download address, its presence, the
// download with progress and speed, a failed download's error, the models
// folder with what it still lacks, and the import of a downloaded set.
class ModelDownloadStep final : public QWidget
{
    Q_OBJECT

public:
    explicit ModelDownloadStep(OnboardingModel& wizard, QWidget* parent = nullptr);

    ModelDownloadStepModel& model() const { return *m_model; }
    ModelDownloadStatusContentView* statusView() const { return m_status; }
    QWidget* progressBlock() const { return m_progressBlock; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* statusLabel() const { return m_statusText; }
    QLabel* speedLabel() const { return m_speed; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* urlLabel() const { return m_url; }
    QLineEdit* urlField() const { return m_urlField; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    speech::ModelFolderRow* folderRow() const { return m_folderRow; }
    QPushButton* importButton() const { return m_import; }
    QWidget* importBlock() const { return m_importBlock; }
    QProgressBar* importProgress() const { return m_importProgress; }
    QLabel* importStatusLabel() const { return m_importStatus; }
    QPushButton* cancelImportButton() const { return m_cancelImport; }
    QLabel* importErrorLabel() const { return m_importError; }

    // Asks the user for the files of a downloaded model: a folder, or files.
    using Picker = std::function<QStringList(QWidget* parent, bool folder)>;
    // Tests pick without a dialog.
    static void setPicker(Picker picker);

private:
    void refreshAddress();
    void refreshDownload();
    void refreshImport();
    void pickAndImport(bool folder);

    OnboardingModel& m_wizard;
    ModelDownloadStepModel* m_model = nullptr;
    QStackedWidget* m_address = nullptr;
    QLabel* m_url = nullptr;
    QPushButton* m_edit = nullptr;
    QLineEdit* m_urlField = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QVBoxLayout* m_statusArea = nullptr;
    QPointer<ModelDownloadStatusContentView> m_status;
    QWidget* m_progressBlock = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_speed = nullptr;
    QLabel* m_error = nullptr;
    speech::ModelFolderRow* m_folderRow = nullptr;
    QPushButton* m_import = nullptr;
    QWidget* m_importBlock = nullptr;
    QProgressBar* m_importProgress = nullptr;
    QLabel* m_importStatus = nullptr;
    QPushButton* m_cancelImport = nullptr;
    QLabel* m_importError = nullptr;
    bool m_showingProgress = false;
};

} // namespace tarno::settings
