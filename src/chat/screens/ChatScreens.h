#pragma once

#include "chat/screens/ChatScreenHooks.h"

#include <QWidget>

namespace tarno::chat {

// The AI chat page over the program's chat store and settings; makeSettings
// gives the content of the settings sheet that the page can open.
QWidget* makeAIChatPage(SettingsFactory makeSettings, QWidget* parent);

} // namespace tarno::chat
