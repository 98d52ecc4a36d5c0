#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarno::settings {

class ModelPresenceCheck;
class OnboardingModel;

// The model page's status: a spinner while it checks for the model file,
// then "ready" or the start button. Made afresh whenever a download starts
// or ends; each one checks again, and so does one offering the start button
// when its window becomes active again (the user may have copied the model
// into the folder meanwhile).
class ModelDownloadStatusContentView final : public QWidget
{
    Q_OBJECT

public:
    ModelDownloadStatusContentView(OnboardingModel& wizard, std::function<void()> onStartDownload,
                                   QWidget* parent = nullptr);

    ModelPresenceCheck& check() const { return *m_check; }
    QProgressBar* spinner() const { return m_spinner; }
    QWidget* readyRow() const { return m_ready; }
    QPushButton* startButton() const { return m_start; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    ModelPresenceCheck* m_check = nullptr;
    QProgressBar* m_spinner = nullptr;
    QWidget* m_ready = nullptr;
    QPushButton* m_start = nullptr;
};

} // namespace tarno::settings
