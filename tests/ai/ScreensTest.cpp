#include "FakeHttpServer.h"
#include "StrictProviderServer.h"
#include "TestEnv.h"
#include "TestPrinters.h"
#include "ai/AIRecordCoding.h"
#include "ai/OllamaService.h"
#include "ai/screens/AIModelSettingsTab.h"
#include "ai/screens/AIProfileEditView.h"
#include "ai/screens/AIScenarioMappingView.h"
#include "ai/screens/AIServiceManagementView.h"
#include "ai/screens/ProfileRowView.h"
#include "ai/screens/ScenarioMappingRowView.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::ai;

namespace {

class AIScreensTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> store =
        std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
    std::unique_ptr<preferences::UserPreferences> preferences =
        std::make_unique<preferences::UserPreferences>(*store, dir.filePath(QStringLiteral("share")));
    std::unique_ptr<OllamaService> service = std::make_unique<OllamaService>(*preferences);

    void SetUp() override { platform::TimeScale::setFactor(0.01); }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    static void shoot(QWidget* widget, const QString& name)
    {
        QCoreApplication::processEvents();
        const QImage shot = widget->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(test::TestEnv::artifactsDir() + u'/' + name)) << name.toStdString();
    }

    // Typing, also for text that has no key of its own.
    static void type(QWidget* target, const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &release);
        }
    }

    template <class T> static T* find(QWidget* root, const char* name)
    {
        T* child = root->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // The profiles as the defaults file holds them, read back from disk.
    QList<AIServiceProfile> profilesOnDisk()
    {
        EXPECT_TRUE(store->flush());
        const platform::DefaultsStore disk(store->filePath());
        return decodeProfiles(disk.bytesValue(QStringLiteral("aiServiceProfiles")).value_or(QByteArray()))
            .records;
    }

    std::unique_ptr<AIModelSettingsTab> makeTab()
    {
        AIModelSettingsHooks hooks;
        hooks.mistakeCount = [] { return 12; };
        auto tab = std::make_unique<AIModelSettingsTab>(*preferences, *service, hooks);
        tab->resize(900, 700);
        tab->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        return tab;
    }
};

TEST_F(AIScreensTest, SettingsTabShowsItsSectionsAndWritesThrough)
{
    auto tab = makeTab();
    auto* optimization = find<QCheckBox>(tab.get(), "optimizationSwitch");
    auto* prompt = find<QPlainTextEdit>(tab.get(), "systemPromptEditor");
    EXPECT_FALSE(prompt->isVisible()) << "the prompt block shows only while optimisation is on";
    optimization->click();
    EXPECT_TRUE(store->boolValue(QStringLiteral("enableAIOptimization")).value_or(false));
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->toPlainText(), preferences::UserPreferences::defaultAISystemPrompt());

    find<QCheckBox>(tab.get(), "detectionSwitch")->click();
    EXPECT_EQ(find<QLineEdit>(tab.get(), "detectionModelField")->text(), preferences->aiModel());
    EXPECT_NE(tab->findChild<QLabel*>(QStringLiteral("modelFileInfoPlaceholder")), nullptr)
        << "the speech model's section waits for its view";
    shoot(tab.get(), QStringLiteral("ai-model-settings-tab.png"));

    prompt->selectAll();
    type(prompt, QStringLiteral("短提示"));
    EXPECT_EQ(store->stringValue(QStringLiteral("aiSystemPrompt")), u"短提示");
    QTest::mouseClick(find<QPushButton>(tab.get(), "resetPromptButton"), Qt::LeftButton);
    EXPECT_EQ(prompt->toPlainText(), preferences::UserPreferences::defaultAISystemPrompt());
}

TEST_F(AIScreensTest, ProfileManagementAndEditorRoundTripToTheDefaultsFile)
{
    auto tab = makeTab();
    QTest::mouseClick(find<QPushButton>(tab.get(), "servicesLink"), Qt::LeftButton);
    auto* management = tab->findChild<AIServiceManagementView*>();
    ASSERT_NE(management, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return management->isVisible(); }, 2000));
    EXPECT_EQ(management->viewModel().selectedProfile()->name, u"默认配置（已迁移）")
        << "the default is selected";
    const qsizetype before = preferences->aiServiceProfiles().size();

    QTest::mouseClick(find<QPushButton>(management, "addButton"), Qt::LeftButton);
    AIProfileEditView* editor = management->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    EXPECT_EQ(find<QLineEdit>(editor, "endpointField")->text(), u"http://127.0.0.1:11434");
    auto* save = find<QPushButton>(editor, "saveButton");
    EXPECT_FALSE(save->isEnabled());
    type(find<QLineEdit>(editor, "profileNameField"), QStringLiteral("我的 Claude"));
    auto* picker = find<QComboBox>(editor, "protocolPicker");
    picker->setCurrentIndex(picker->findData(int(AIProtocolType::claude)));
    Q_EMIT picker->activated(picker->currentIndex());
    EXPECT_EQ(find<QLineEdit>(editor, "endpointField")->text(), u"https://api.anthropic.com/v1");
    EXPECT_FALSE(save->isEnabled()) << "a key is needed";
    type(find<QLineEdit>(editor, "apiKeyField"), QStringLiteral("sk-ant-test"));
    EXPECT_TRUE(save->isEnabled());
    shoot(editor, QStringLiteral("ai-profile-editor.png"));

    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preferences->aiServiceProfiles().size() == before + 1; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return management->editor() == nullptr; }, 2000));
    const QList<AIServiceProfile> disk = profilesOnDisk();
    ASSERT_EQ(disk.size(), before + 1);
    EXPECT_EQ(disk.last().name, u"我的 Claude");
    EXPECT_EQ(disk.last().protocolType, AIProtocolType::claude);
    EXPECT_EQ(disk.last().defaultModel, u"claude-sonnet-5");
    EXPECT_TRUE(disk.last().apiKey.isEmpty()) << "the record never holds the key";

    // Edit it through its row's menu entry.
    ProfileRowView* row = management->findChildren<ProfileRowView*>().last();
    management->viewModel().editProfile(preferences->aiServiceProfiles().last());
    editor = management->editor();
    ASSERT_NE(editor, nullptr);
    auto* name = find<QLineEdit>(editor, "profileNameField");
    name->selectAll();
    type(name, QStringLiteral("Claude 工作"));
    QTest::mouseClick(find<QPushButton>(editor, "saveButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return profilesOnDisk().last().name == u"Claude 工作"; }, 3000));
    EXPECT_EQ(profilesOnDisk().size(), before + 1) << "edited in place";
    (void)row;

    management->viewModel().select(preferences->aiServiceProfiles().last());
    shoot(management, QStringLiteral("ai-service-management.png"));

    // Deleting asks first.
    management->viewModel().requestDelete(preferences->aiServiceProfiles().last());
    QMessageBox* alert = management->deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().contains(u"Claude 工作"));
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* b : alert->buttons()) {
        if (alert->buttonRole(b) == QMessageBox::DestructiveRole)
            remove = b;
    }
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(profilesOnDisk().size(), before);
    EXPECT_FALSE(management->viewModel().selectedProfile());
}

TEST_F(AIScreensTest, TheConnectionTestResultCarriesOneMark)
{
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route(test::HttpMatch::any(),
                 test::HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})"));
    AIServiceProfile profile = AIServiceProfile::withProtocol(AIProtocolType::ollama);
    profile.name = QStringLiteral("本机");
    profile.endpoint = server.url(QString()).toString();
    preferences->saveProfile(profile);

    auto tab = makeTab();
    QTest::mouseClick(find<QPushButton>(tab.get(), "servicesLink"), Qt::LeftButton);
    auto* management = tab->findChild<AIServiceManagementView*>();
    ASSERT_NE(management, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return management->isVisible(); }, 2000));
    management->viewModel().select(preferences->aiServiceProfiles().last());
    QTest::mouseClick(find<QPushButton>(management, "testButton"), Qt::LeftButton);
    auto* result = find<QLabel>(management, "testResult");
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->isVisible() && !result->text().isEmpty(); }, 5000));
    EXPECT_EQ(result->text(), u"✅ 连接成功");
    QString row;
    for (const QLabel* label : result->parentWidget()->findChildren<QLabel*>())
        row += label->text();
    EXPECT_EQ(row, u"✅ 连接成功") << "one mark, the line's own";
}

// A new user's first OpenAI and Claude profiles, with the kinds' default
// models and a server as strict as each provider: the connection test and
// the polish of the settings tab both get their answer. So does a custom
// endpoint serving a model that refuses parameters as OpenAI's reasoning
// models do, once its refusals are learnt.
TEST_F(AIScreensTest, AFreshProfileAnswersTheConnectionTestAndThePolish)
{
    using test::StrictProviderServer;
    const struct
    {
        AIProtocolType type;
        StrictProviderServer::Dialect dialect;
        QByteArray keyHeader;
        const char* name;
        QString model;
        qsizetype refused;
    } kinds[] = {
        {AIProtocolType::openAI, StrictProviderServer::Dialect::openAIChat, "Authorization", "openai",
         firstRecommendedModel(AIProtocolType::openAI), 0},
        {AIProtocolType::claude, StrictProviderServer::Dialect::claudeMessages, "x-api-key", "claude",
         firstRecommendedModel(AIProtocolType::claude), 0},
        // The test's length limit, then its temperature.
        {AIProtocolType::custom, StrictProviderServer::Dialect::openAIChat, "Authorization", "custom",
         QStringLiteral("gpt-5.5"), 2},
    };
    const QString polished = QStringLiteral("我今天想去超市买点东西，顺便看看有没有什么优惠活动。");
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        StrictProviderServer::Rules rules;
        rules.dialect = kind.dialect;
        rules.keyHeader = kind.keyHeader;
        rules.key = "sk-test";
        rules.models = {kind.model};
        rules.answer = polished;
        StrictProviderServer server(rules);
        ASSERT_TRUE(server.listen());
        AIServiceProfile profile = AIServiceProfile::withProtocol(kind.type);
        profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1");
        profile.apiKey = QStringLiteral("sk-test");
        profile.defaultModel = kind.model;
        preferences->saveProfile(profile);
        preferences->setDefaultProfile(profile);

        auto tab = makeTab();
        tab->resize(800, 600);
        QTest::mouseClick(find<QPushButton>(tab.get(), "servicesLink"), Qt::LeftButton);
        auto* management = tab->findChild<AIServiceManagementView*>();
        ASSERT_NE(management, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return management->isVisible(); }, 2000));
        management->viewModel().select(profile);
        QTest::mouseClick(find<QPushButton>(management, "testButton"), Qt::LeftButton);
        auto* result = find<QLabel>(management, "testResult");
        ASSERT_TRUE(QTest::qWaitFor([&] { return result->isVisible() && !result->text().isEmpty(); }, 15000));
        EXPECT_EQ(result->text(), u"✅ 连接成功");
        shoot(tab.get(), QStringLiteral("connection-test-%1.png").arg(QLatin1StringView(kind.name)));

        QTest::mouseClick(find<QPushButton>(tab.get(), "backButton"), Qt::LeftButton);
        auto* optimization = find<QCheckBox>(tab.get(), "optimizationSwitch");
        if (!optimization->isChecked())
            optimization->click();
        QTest::mouseClick(find<QPushButton>(tab.get(), "testOptimizationButton"), Qt::LeftButton);
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return alert && alert->objectName() == u"optimizationTestAlert";
            },
            15000));
        EXPECT_TRUE(alert->text().contains(polished)) << alert->text().toStdString();
        shoot(alert, QStringLiteral("polish-%1.png").arg(QLatin1StringView(kind.name)));
        alert->close();

        EXPECT_EQ(server.violations().size(), kind.refused) << server.violations().join(u'\n').toStdString();
        EXPECT_EQ(server.acceptedCount(), 2);
    }
}

TEST_F(AIScreensTest, ScenarioMappingStoresEachEdit)
{
    auto tab = makeTab();
    QTest::mouseClick(find<QPushButton>(tab.get(), "scenariosLink"), Qt::LeftButton);
    auto* mapping = tab->findChild<AIScenarioMappingView*>();
    ASSERT_NE(mapping, nullptr);
    ASSERT_EQ(mapping->rows().size(), 10);
    ScenarioMappingRowView* first = mapping->rows().first();
    EXPECT_EQ(first->title(), u"语音输入优化");
    auto* useDefault = find<QCheckBox>(first, "useDefaultSwitch");
    EXPECT_TRUE(useDefault->isChecked());
    useDefault->click();
    ASSERT_EQ(preferences->aiScenarioBindings().size(), 1);
    auto* model = find<QLineEdit>(first, "modelOverrideField");
    ASSERT_TRUE(model->isVisible());
    type(model, QStringLiteral("qwen2.5:7b"));
    EXPECT_TRUE(store->flush());
    const platform::DefaultsStore disk(store->filePath());
    const auto bindings =
        decodeBindings(disk.bytesValue(QStringLiteral("aiScenarioBindings")).value_or(QByteArray()));
    ASSERT_EQ(bindings.records.size(), 1);
    EXPECT_EQ(bindings.records.first().scenario, AIScenario::voiceInputOptimization);
    EXPECT_EQ(bindings.records.first().modelOverride, u"qwen2.5:7b");
    shoot(tab.get(), QStringLiteral("ai-scenario-mapping.png"));

    QTest::mouseClick(find<QPushButton>(tab.get(), "backButton"), Qt::LeftButton);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tab->currentPage()->objectName() == u"aiModelSettingsRoot"; }, 2000));
    EXPECT_TRUE(find<QPushButton>(tab.get(), "scenariosLink")->isVisible());
}

} // namespace
