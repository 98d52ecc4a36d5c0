#include "ai/AIModelSettingsViewModel.h"

#include "ai/OllamaService.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/Log.h"

#include <QPointer>

namespace tarno::ai {
namespace {

const QString kPlaceholder = QStringLiteral("%@");

// Replaces the first "%@" of text, searching it as it stands.
void fillFirst(QString& text, const QString& value)
{
    const qsizetype at = text.indexOf(kPlaceholder);
    if (at >= 0)
        text.replace(at, kPlaceholder.size(), value);
}

} // namespace

AIModelSettingsViewModel::AIModelSettingsViewModel(preferences::UserPreferences& preferences, OllamaService& service,
                                                   std::function<int()> mistakeCount, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_service(service), m_mistakeCount(std::move(mistakeCount))
{
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this] { Q_EMIT changed(); });
}

void AIModelSettingsViewModel::setAlertPresenter(AlertPresenter presenter)
{
    m_presenter = std::move(presenter);
}

bool AIModelSettingsViewModel::fastCorrection() const
{
    return m_preferences.enableFastCorrection();
}

void AIModelSettingsViewModel::setFastCorrection(bool on)
{
    m_preferences.setEnableFastCorrection(on);
}

bool AIModelSettingsViewModel::aiCorrectionDetection() const
{
    return m_preferences.enableAICorrectionDetection();
}

void AIModelSettingsViewModel::setAICorrectionDetection(bool on)
{
    m_preferences.setEnableAICorrectionDetection(on);
}

QString AIModelSettingsViewModel::detectionModelText() const
{
    const QString model = m_preferences.correctionDetectionModel();
    return model.isEmpty() ? m_preferences.aiModel() : model;
}

void AIModelSettingsViewModel::setDetectionModelText(const QString& text)
{
    m_preferences.setCorrectionDetectionModel(text);
}

double AIModelSettingsViewModel::detectionTimeout() const
{
    return m_preferences.correctionDetectionTimeout();
}

void AIModelSettingsViewModel::setDetectionTimeout(double seconds)
{
    m_preferences.setCorrectionDetectionTimeout(seconds);
}

QString AIModelSettingsViewModel::detectionTimeoutText() const
{
    return preferences::localizedFormat(u"%@ 秒", {QString::number(detectionTimeout(), 'f', 1)});
}

bool AIModelSettingsViewModel::aiOptimization() const
{
    return m_preferences.enableAIOptimization();
}

void AIModelSettingsViewModel::setAIOptimization(bool on)
{
    m_preferences.setEnableAIOptimization(on);
}

QString AIModelSettingsViewModel::systemPrompt() const
{
    return m_preferences.aiSystemPrompt();
}

void AIModelSettingsViewModel::setSystemPrompt(const QString& prompt)
{
    m_preferences.setAiSystemPrompt(prompt);
}

bool AIModelSettingsViewModel::meetingSummaryAI() const
{
    return m_preferences.enableMeetingSummaryAI();
}

void AIModelSettingsViewModel::setMeetingSummaryAI(bool on)
{
    m_preferences.setEnableMeetingSummaryAI(on);
}

QString AIModelSettingsViewModel::meetingFooter() const
{
    return preferences::localized(meetingSummaryAI()
                              ? u"启用后，会议记录会自动使用 AI 生成摘要和待办事项。需要先配置 AI 服务。"
                              : u"会议记录可以使用 AI 自动生成摘要和提取待办事项");
}

QString AIModelSettingsViewModel::mistakeCountText() const
{
    return preferences::localizedFormat(u"%lld 个", {m_mistakeCount ? m_mistakeCount() : 0});
}

QString AIModelSettingsViewModel::profileCountText() const
{
    return preferences::localizedFormat(u"%lld 个服务", {m_preferences.aiServiceProfiles().size()});
}

bool AIModelSettingsViewModel::hasBindings() const
{
    return !m_preferences.aiScenarioBindings().isEmpty();
}

QString AIModelSettingsViewModel::bindingCountText() const
{
    if (!hasBindings())
        return preferences::localized(u"使用默认配置");
    return preferences::localizedFormat(u"%lld 个自定义配置", {m_preferences.aiScenarioBindings().size()});
}

void AIModelSettingsViewModel::resetSystemPrompt()
{
    m_preferences.setAiSystemPrompt(preferences::UserPreferences::defaultAISystemPrompt());
}

AIModelSettingsViewModel::TestAlert
AIModelSettingsViewModel::successAlert(const QString& sample, const QString& result, double seconds)
{
    QString message = preferences::localized(u"ai.test.success.description");
    fillFirst(message, sample);
    fillFirst(message, result);
    fillFirst(message, QString::number(seconds, 'f', 2));
    return {true, preferences::localized(u"ai.test.success.title"), message, preferences::localized(u"great")};
}

AIModelSettingsViewModel::TestAlert AIModelSettingsViewModel::failureAlert(const QString& message)
{
    QString text = preferences::localized(u"ai.connection.failed.description");
    text.replace(kPlaceholder, message);
    return {false, preferences::localized(u"ai.connection.failed.title"), text, preferences::localized(u"got.it")};
}

void AIModelSettingsViewModel::runOptimizationTest()
{
    logLine(u"🤖", u"AIModelSettingsTab", u"测试 AI 文本优化");
    // The test outlives the tab: the service is its context, and the
    // presenter is called without the view model. A test started right after
    // launch waits for the keys, as every other request does.
    const QPointer<AIModelSettingsViewModel> self(this);
    const AlertPresenter presenter = m_presenter;
    preferences::UserPreferences& preferences = m_preferences;
    OllamaService& service = m_service;
    preferences.whenApiKeysUnlocked(&service, [self, presenter, &preferences, &service] {
        const AIServiceProfile profile =
            preferences.getScenarioConfig(AIScenario::voiceInputOptimization).profile;
        service.testOptimization(profile, preferences.aiSystemPrompt(), &service,
                                 [self, presenter](Result<OllamaService::TestOutcome> r) {
                                     const TestAlert alert =
                                         r ? successAlert(OllamaService::sampleText(), r.value().text,
                                                          r.value().seconds)
                                           : failureAlert(QStringLiteral("测试失败: ") + r.error().message);
                                     if (presenter)
                                         presenter(alert);
                                     if (self)
                                         Q_EMIT self->testFinished(alert);
                                 });
    });
}

} // namespace tarno::ai
