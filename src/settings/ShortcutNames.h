#pragma once

#include "platform/DesktopShortcutStatus.h"

#include <QString>
#include <QtGlobal>

namespace tarno::settings {

// The hint key of the usage guide for a recognition language.
QString languageHintKey(const QString& voiceInputLanguage);

// What the shortcut pages say where the desktop decides the key: what it
// bound (and that it is not the shortcut set here, when it is not) and that
// it is changed in the desktop's settings. Empty where we watch the keys
// ourselves.
QString desktopShortcutNote(const platform::DesktopShortcutStatus::Binding& desktop, quint16 keyCode,
                            quint64 modifiers);

} // namespace tarno::settings
