#pragma once

#include "platform/AccessibilityTrust.h"
#include "platform/DesktopShortcutStatus.h"

#include <QString>

namespace tarno::settings {

// One row of the permission status view as its state gives it.
struct PermissionRow
{
    enum class Tint
    {
        green,
        red,
    };
    QString symbol;
    Tint tint = Tint::red;
    QString statusText;
    // The request button (microphone only) and the settings button.
    bool requestButton = false;
    bool settingsButton = false;
    // The settings button's text.
    QString settingsButtonText;
};

// The microphone row for a capture status: 0 not determined, 1 restricted,
// 2 denied, 3 authorised; any other value is unknown.
PermissionRow microphonePermissionRow(int status);
// The button of a missing piece says what is missing and what to do, since
// on X11 there is no setting that grants it; on Wayland it says what the
// desktop portal answered for the key (what it bound and where it is changed,
// or the whole command to bind) and the way the paste goes.
PermissionRow accessibilityPermissionRow(platform::AccessibilityTrust::Missing gap,
                                         const platform::DesktopShortcutStatus::Binding& desktop = {});
// The trigger the desktop bound, in words: its own, or that none is
// assigned yet.
QString desktopTriggerText(const platform::DesktopShortcutStatus::Binding& desktop);

} // namespace tarno::settings
