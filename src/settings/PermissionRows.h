#pragma once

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
};

// The microphone row for a capture status: 0 not determined, 1 restricted,
// 2 denied, 3 authorised; any other value is unknown.
PermissionRow microphonePermissionRow(int status);
PermissionRow accessibilityPermissionRow(bool trusted);

} // namespace tarno::settings
