#pragma once

#include "chat/screens/ChatScreenHooks.h"

#include <QWidget>

namespace tarno::chat {

// The AI chat page over the program's chat store and settings; showSettings
// asks the shell for its settings sheet.
QWidget* makeAIChatPage(std::function<void()> showSettings, QWidget* parent);

} // namespace tarno::chat
