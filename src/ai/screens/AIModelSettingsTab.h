#pragma once

#include "ai/AIModelSettingsViewModel.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QStackedWidget;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::ai {

class OllamaService;

// What the tab shows of other parts of the program; the composition root
// fills these in. A missing one leaves a placeholder in its place.
struct AIModelSettingsHooks
{
    // The correction dictionary page, pushed as "常错词管理".
    std::function<QWidget*(QWidget* parent)> mistakeManagementPage;
    // The number of dictionary entries, read when the tab is drawn.
    std::function<int()> mistakeCount;
    // The high-frequency word panel, one row of the "文本纠错" section.
    std::function<QWidget*(QWidget* parent)> highFrequencyWordPanel;
    // The speech-model file status, the whole "模型文件" section.
    std::function<QWidget*(QWidget* parent)> modelFileInfoView;
    // Pushes a page onto the navigation stack of whatever hosts the tab;
    // back runs when the page is popped. Empty: the tab's own stack.
    std::function<void(const QString& title, QWidget* page, QSize minimumSize, std::function<void()> back)> push;
};

// The "AI与模型" settings tab. Every control writes its setting at once;
// its links push their pages onto the tab's own navigation stack.
class AIModelSettingsTab final : public QWidget
{
    Q_OBJECT

public:
    AIModelSettingsTab(preferences::UserPreferences& preferences, OllamaService& service, AIModelSettingsHooks hooks,
                       QWidget* parent = nullptr);

    // The hooks the settings sheet builds its tab with.
    static AIModelSettingsHooks& sharedHooks();
    // Shows a finished test's alert over the active window.
    static void presentTestAlert(const AIModelSettingsViewModel::TestAlert& alert);

    AIModelSettingsViewModel& viewModel() { return m_vm; }
    // Pushes a page with a back action; returns it.
    QWidget* push(const QString& title, QWidget* page, QSize minimumSize);
    // Back to the tab itself.
    void popToRoot();
    QWidget* currentPage() const;

private:
    QWidget* buildRoot();
    void refresh();

    preferences::UserPreferences& m_preferences;
    AIModelSettingsHooks m_hooks;
    AIModelSettingsViewModel m_vm;
    QStackedWidget* m_stack;
    QCheckBox* m_fastCorrection;
    QLabel* m_mistakeCount;
    QCheckBox* m_detection;
    QWidget* m_detectionBlock;
    QLineEdit* m_detectionModel;
    QLabel* m_detectionTimeoutValue;
    QSlider* m_detectionTimeout;
    QLabel* m_profileCount;
    QLabel* m_bindingCount;
    QCheckBox* m_optimization;
    QWidget* m_promptBlock;
    QPlainTextEdit* m_prompt;
    QLabel* m_optimizationDetail;
    QCheckBox* m_meetingSummary;
    QLabel* m_meetingFooter;
};

} // namespace tarno::ai
