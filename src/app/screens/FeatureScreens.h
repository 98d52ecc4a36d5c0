#pragma once

#include "app/SidebarItem.h"

#include <QWidget>

#include <functional>

namespace tarno::video {
class VideoProcessorViewModel;
}
namespace tarno::meeting {
class MeetingRecordViewModel;
class LiveTranscriptionViewModel;
}

namespace tarno::app {

// The screens the main window shows; each feature's own screen once it has
// one, a placeholder with the feature's name until then. showSettings opens
// the window's settings sheet.
QWidget* makeFeatureScreen(SidebarItem item, video::VideoProcessorViewModel& videoViewModel,
                           meeting::MeetingRecordViewModel& meetingViewModel,
                           meeting::LiveTranscriptionViewModel& liveViewModel, std::function<void()> showSettings,
                           QWidget* parent);

// The first-run wizard; `finished` runs once the user completes it.
QWidget* makeOnboardingView(std::function<void()> finished, QWidget* parent);

// The content of the settings sheet; `dismiss` closes the sheet.
QWidget* makeSettingsView(std::function<void()> dismiss, QWidget* parent);

} // namespace tarno::app
