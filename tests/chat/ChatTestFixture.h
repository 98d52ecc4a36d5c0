#pragma once

#include "FakeHttpServer.h"
#include "ai/AIServiceProfile.h"
#include "preferences/UserPreferences.h"
#include "chat/ChatAIService.h"
#include "chat/ChatManager.h"
#include "platform/DefaultsStore.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tarno::test {

// Private defaults whose chat scenario is bound to an OpenAI-compatible fake
// provider on 127.0.0.1, and the chat manager over them.
class ChatTestFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{store, dir.filePath(QStringLiteral("share"))};
    // The manager's time; the real time while it is null.
    QDateTime clock;
    std::unique_ptr<chat::ChatManager> manager;
    chat::ChatAIService service;
    FakeHttpServer server;
    // Name, key and time-out are the test's to set before startChat().
    ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);

    // Scales time, starts the server, saves the profile for it as the chat
    // scenario's and waits until the manager has loaded. The test adds the
    // server's routes.
    void startChat(double timeScale);
    void TearDown() override;
};

} // namespace tarno::test
