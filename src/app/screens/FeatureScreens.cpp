/*
 * Builds the widgets that are asked for by purpose and not by class: a screen for a sidebar item,
 * the onboarding wizard and the settings page. Each factory joins a view with the shared services
 * or view models it needs and passes the parent on. makeOnboardingView and makeSettingsView are
 * also handed as plain function pointers to the voice and video screens, which can then build
 * those views themselves.
 */
#include "app/screens/FeatureScreens.h"

#include "app/screens/ContentView.h"
#include "app/screens/PlaceholderScreen.h"
#include "chat/screens/ChatScreens.h"
#include "diary/screens/DiaryView.h"
#include "expense/screens/ExpenseView.h"
#include "intel/screens/IntelView.h"
#include "mail/ui/screens/EmailView.h"
#include "meeting/LiveTranscriptionManager.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/screens/LiveTranscriptionView.h"
#include "meeting/screens/MeetingRecordView.h"
#include "preferences/BundleInfo.h"
#include "preferences/LocalizationManager.h"
#include "preferences/UserPreferences.h"
#include "settings/screens/OnboardingView.h"
#include "settings/screens/SettingsView.h"
#include "todo/screens/AITodoView.h"
#include "video/screens/VideoProcessingView.h"
#include "video/screens/VideoSceneAnalysisView.h"
#include "voice/screens/VoiceScreens.h"

#include <QPointer>

namespace tarno::app {

// Each call creates a new widget, so state that has to survive a change of screen belongs in the
// view models, which the caller keeps.
QWidget* makeFeatureScreen(SidebarItem item, video::VideoProcessorViewModel& videoViewModel,
                           meeting::MeetingRecordViewModel& meetingViewModel,
                           meeting::LiveTranscriptionViewModel& liveViewModel, std::function<void()> showSettings,
                           QWidget* parent)
{
    if (item == SidebarItem::videoProcessing) {
        // The drop zone's "选择文件" runs the window's own open action.
        QPointer<QWidget> host(parent);
        // Nothing is looked up until this is called: it then climbs from the parent to the nearest
        // ContentView and runs its openFile(). If the parent has been destroyed the QPointer is
        // null and the loop ends at once; with no ContentView above, nothing happens.
        auto chooseFiles = [host] {
            for (QWidget* w = host; w; w = w->parentWidget())
                if (auto* content = qobject_cast<ContentView*>(w))
                    return content->openFile();
        };
        return new video::VideoProcessingView(videoViewModel, &makeSettingsView, std::move(chooseFiles), parent);
    }
    if (item == SidebarItem::videoSceneAnalysis)
        return new video::VideoSceneAnalysisView(parent);
    if (item == SidebarItem::voiceInput)
        return voice::makeVoiceInputPage(&makeOnboardingView, parent);
    // Only this branch uses showSettings. The parameter is the function's own copy, so it can be
    // moved from.
    if (item == SidebarItem::aiChat)
        return chat::makeAIChatPage(std::move(showSettings), parent);
    if (item == SidebarItem::diary)
        return new diary::DiaryView(parent);
    if (item == SidebarItem::expense)
        return new expense::ExpenseView(parent);
    if (item == SidebarItem::intel)
        return new intel::IntelView(parent);
    if (item == SidebarItem::email)
        return new mail::EmailView(parent);
    if (item == SidebarItem::aiTodo)
        return new todo::AITodoView(parent);
    if (item == SidebarItem::meetingRecord)
        return new meeting::MeetingRecordView(meetingViewModel, meeting::MeetingRecordManager::shared(), parent);
    if (item == SidebarItem::liveTranscription)
        return new meeting::LiveTranscriptionView(liveViewModel, meeting::LiveTranscriptionManager::shared(), parent);
    // An item that matches none of the tests gets a placeholder titled with its raw value, so a
    // newly added SidebarItem still yields a widget and not null.
    return new PlaceholderScreen(rawValue(item), parent);
}

QWidget* makeOnboardingView(std::function<void()> finished, QWidget* parent)
{
    return new settings::OnboardingView(settings::OnboardingServices::shared(), std::move(finished), parent);
}

QWidget* makeSettingsView(std::function<void()> dismiss, QWidget* parent)
{
    return new settings::SettingsView(preferences::UserPreferences::shared(),
                                      preferences::LocalizationManager::shared(), settings::SettingsHooks::shared(),
                                      preferences::mainBundleInfo(), std::move(dismiss), parent);
}

} // namespace tarno::app
