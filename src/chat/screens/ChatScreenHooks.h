#pragma once

#include "chat/screens/ChatInputView.h"

#include <QWidget>

#include <functional>

namespace tarno::chat {

// What the chat screens get from the program around them.
struct ChatScreenHooks
{
    // Shows the program's settings sheet (the shell owns the one sheet).
    std::function<void()> showSettings;
    // Empty: the file dialog.
    ImageFileChooser chooseImageFile;
};

} // namespace tarno::chat
