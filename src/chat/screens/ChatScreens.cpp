#include "chat/screens/ChatScreens.h"

#include "chat/screens/AIChatView.h"

namespace tarno::chat {

QWidget* makeAIChatPage(SettingsFactory makeSettings, QWidget* parent)
{
    ChatScreenHooks hooks;
    hooks.makeSettings = std::move(makeSettings);
    return new AIChatView(std::move(hooks), parent);
}

} // namespace tarno::chat
