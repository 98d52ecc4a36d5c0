/*
 * Builds the chat page, moving the settings callback into its hooks and leaving chooseImageFile
 * empty.
 */
#include "chat/screens/ChatScreens.h"

#include "chat/screens/AIChatView.h"

namespace tarno::chat {

QWidget* makeAIChatPage(std::function<void()> showSettings, QWidget* parent)
{
    ChatScreenHooks hooks;
    hooks.showSettings = std::move(showSettings);
    return new AIChatView(std::move(hooks), parent);
}

} // namespace tarno::chat
