#include "app/screens/FeatureScreens.h"

#include "ai/OllamaService.h"
#include "ai/screens/AIModelSettingsTab.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "app/screens/PlaceholderScreen.h"
#include "chat/screens/ChatScreens.h"
#include "correction/screens/CommonMistakeManagementView.h"
#include "intel/screens/IntelView.h"
#include "voice/screens/VoiceScreens.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarno::app {

QWidget* makeFeatureScreen(SidebarItem item, video::VideoProcessorViewModel&, std::function<void()> showSettings,
                           QWidget* parent)
{
    if (item == SidebarItem::voiceInput)
        return voice::makeVoiceInputPage(&makeOnboardingView, parent);
    if (item == SidebarItem::aiChat)
        return chat::makeAIChatPage(std::move(showSettings), parent);
    if (item == SidebarItem::intel)
        return new intel::IntelView(parent);
    return new PlaceholderScreen(rawValue(item), parent);
}

QWidget* makeOnboardingView(std::function<void()> finished, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    auto* title = new QLabel(QStringLiteral("欢迎使用 tarno"), view);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(22);
    title->setFont(font);
    layout->addWidget(title);
    auto* button = new QPushButton(QStringLiteral("开始使用"), view);
    button->setObjectName(QStringLiteral("onboardingFinish"));
    button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, view, [finished = std::move(finished)] { finished(); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch();
    return view;
}

namespace {

struct SettingsPage
{
    QString title;
    std::function<QWidget*(QWidget* parent)> make;
};

// The pages of the settings sheet, in their order. Each feature adds its own
// settings page here until the full settings window exists.
QList<SettingsPage> settingsPages()
{
    return {
        {preferences::localized(u"常错词管理"),
         [](QWidget* parent) { return new correction::CommonMistakeManagementView(parent); }},
        {preferences::localized(u"AI与模型"),
         [](QWidget* parent) {
             return new ai::AIModelSettingsTab(preferences::UserPreferences::shared(), ai::OllamaService::shared(),
                                               ai::AIModelSettingsTab::sharedHooks(), parent);
         }},
        {preferences::localized(u"voice.input"), [](QWidget* parent) { return voice::makeVoiceSettingsPage(parent); }},
    };
}

} // namespace

QWidget* makeSettingsView(std::function<void()> dismiss, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    auto* tabs = new QTabWidget(view);
    tabs->setObjectName(QStringLiteral("settingsTabs"));
    for (const SettingsPage& page : settingsPages())
        tabs->addTab(page.make(tabs), page.title);
    layout->addWidget(tabs, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, view);
    QObject::connect(buttons, &QDialogButtonBox::rejected, view, [dismiss = std::move(dismiss)] { dismiss(); });
    layout->addWidget(buttons);
    return view;
}

} // namespace tarno::app
