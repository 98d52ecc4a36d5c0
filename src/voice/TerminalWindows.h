#pragma once

#include "voice/PasteKeyPoster.h"

#include <QString>

namespace tarno::voice {

// The paste keys of a window by its WM_CLASS instance and class (on
// Wayland its app id, given as both): Control+V unless it is a terminal
// emulator we know.
PasteKeys pasteKeysForWindowClass(const QString& instance, const QString& windowClass);

} // namespace tarno::voice
