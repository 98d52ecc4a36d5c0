#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::ai {

class OllamaService;

// The AI model settings tab: switches and fields written through to the
// preferences at once, the link counts, and the optimisation test.
class AIModelSettingsViewModel final : public QObject
{
    Q_OBJECT

public:
    // The outcome of an optimisation test as an alert shows it.
    struct TestAlert
    {
        bool success = false;
        QString title;
        QString message;
        QString button;
    };
    // Shows a test's alert; it is called even when the tab has gone, so it
    // must not refer to the tab.
    using AlertPresenter = std::function<void(const TestAlert&)>;

    // Both must outlive the view model; mistakeCount counts the correction
    // dictionary (none: 0).
    AIModelSettingsViewModel(preferences::UserPreferences& preferences, OllamaService& service,
                             std::function<int()> mistakeCount = {}, QObject* parent = nullptr);

    void setAlertPresenter(AlertPresenter presenter);

    bool fastCorrection() const;
    void setFastCorrection(bool on);
    bool aiCorrectionDetection() const;
    void setAICorrectionDetection(bool on);
    // The detection model, or the general model while it is empty.
    QString detectionModelText() const;
    void setDetectionModelText(const QString& text);
    double detectionTimeout() const;
    void setDetectionTimeout(double seconds);
    QString detectionTimeoutText() const;
    bool aiOptimization() const;
    void setAIOptimization(bool on);
    QString systemPrompt() const;
    void setSystemPrompt(const QString& prompt);
    bool meetingSummaryAI() const;
    void setMeetingSummaryAI(bool on);
    QString meetingFooter() const;

    // "<n> 个" of the dictionary, read when asked.
    QString mistakeCountText() const;
    QString profileCountText() const;
    // "使用默认配置" without bindings, else "<n> 个自定义配置".
    QString bindingCountText() const;
    bool hasBindings() const;

    void resetSystemPrompt();
    // Tests the optimisation with the profile the voice-input scenario
    // resolves to (its own model and time-out); the alert follows.
    void runOptimizationTest();

    // The alert texts, with the template's "%@" filled in turn.
    static TestAlert successAlert(const QString& sample, const QString& result, double seconds);
    static TestAlert failureAlert(const QString& message);

Q_SIGNALS:
    // A setting the tab shows changed.
    void changed();
    // While the view model lives, besides the presenter.
    void testFinished(const TestAlert& alert);

private:
    preferences::UserPreferences& m_preferences;
    OllamaService& m_service;
    std::function<int()> m_mistakeCount;
    AlertPresenter m_presenter;
};

} // namespace tarno::ai
