#pragma once

#include "chat/screens/ChatInputView.h"

#include <QWidget>

#include <functional>

namespace tarno::chat {

// The settings sheet's content as the shell makes it; dismiss closes it.
using SettingsFactory = std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)>;

// What the chat screens get from the program around them.
struct ChatScreenHooks
{
    SettingsFactory makeSettings;
    // Empty: the file dialog.
    ImageFileChooser chooseImageFile;
};

} // namespace tarno::chat
