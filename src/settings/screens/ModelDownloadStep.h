#pragma once

#include "platform/Result.h"
#include "settings/screens/ModelDownloadStatusContentView.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tarno::settings {

class ModelDownloadStepModel;
class OnboardingModel;

// The page's red line for a failed download: "下载失败：…" once.
QString downloadErrorLine(const Error& error);

// The wizard's third page: the model's download address, its presence, the
// download with progress and speed, and a failed download's error.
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

private:
    void refreshAddress();
    void refreshDownload();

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
    bool m_showingProgress = false;
};

} // namespace tarno::settings
