/*
 * Starts a chat manager against a local fake server. The order matters: the server listens first
 * because its address goes into the profile, and the profile is saved and bound before the manager
 * is created.
 */
#include "ChatTestFixture.h"

#include "platform/TimeScale.h"

#include <QTest>

namespace tarno::test {

void ChatTestFixture::startChat(double timeScale)
{
    platform::TimeScale::setFactor(timeScale);
    ASSERT_TRUE(server.listen());
    profile.endpoint = server.baseUrl().toString();
    profile.defaultModel = QStringLiteral("fake-model");
    preferences.saveProfile(profile);
    preferences.saveScenarioBinding({ai::AIScenario::aiChat, profile.id, std::nullopt, std::nullopt});
    manager = std::make_unique<chat::ChatManager>(
        store, [this] { return clock.isNull() ? QDateTime::currentDateTime() : clock; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isLoaded(); }, 5000));
}

void ChatTestFixture::TearDown()
{
    // The factor is set through a static call, so it would otherwise carry over into later tests.
    platform::TimeScale::setFactor(1.0);
}

} // namespace tarno::test
