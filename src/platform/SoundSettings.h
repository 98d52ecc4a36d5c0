#pragma once

namespace tarno::platform {

// Opens the desktop's sound settings, where the input device is chosen:
// pavucontrol, else GNOME's sound panel; nothing when neither is installed.
void openSoundSettings();

} // namespace tarno::platform
