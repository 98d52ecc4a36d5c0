/*
 * Presses the meeting settings tab's switches, sliders and service button as a user would, then
 * compares what the tab shows with the preferences, the store and the service's status. The tab,
 * the preferences and the service manager work over one store in a temporary folder. For the
 * service tests a shell script is written there and its path stored, so that a press of the button
 * starts a real child process. Results arrive through the event loop: whatever is checked right
 * after a click was set during the click, and the rest is awaited with qWaitFor.
 */
#include "DiarizationWaits.h"
#include "FreePort.h"
#include "TestEnv.h"

#include "meeting/DiarizationServiceManager.h"
#include "platform/DefaultsStore.h"
#include "platform/SystemColors.h"
#include "preferences/UserPreferences.h"
#include "settings/screens/MeetingRecordingSettingsTab.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::settings;
using meeting::DiarizationServiceManager;
using meeting::DiarizationServiceStatus;

namespace {

// The first three strings are the keys by which the tab's switches are looked up, and the two
// notes are compared with whole footer entries, so they have to match the tab's wording to the
// character.
const QString kAutoStart = QStringLiteral("检测到会议时自动开始录音");
const QString kCapture = QStringLiteral("自动开始同时捕获系统音频");
const QString kDiarize = QStringLiteral("启用说话人分离");
const QString kAutoNote = QStringLiteral("启用后，检测到会议软件时会自动开始录音，无需手动确认。");
const QString kBlackHoleNote = QStringLiteral("系统音频捕获需要安装 BlackHole 虚拟音频设备。");

class MeetingSettingsTabTest : public ::testing::Test
{
protected:
    // Declaration order matters: the store needs the folder's path, and the preferences and the
    // service need the store. Destruction runs the other way round, so the folder is removed last.
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences prefs{store, dir.path()};
    // Its services listen where only this test looks.
    DiarizationServiceManager service{store, test::freeLoopbackPort()};
    std::unique_ptr<MeetingRecordingSettingsTab> tab;

    void SetUp() override
    {
        // Set before a test can press the button. A test that needs the start to give up sooner
        // replaces these waits with shorter ones before its own press.
        service.setWaits(test::shortDiarizationWaits(0.2));
        tab = std::make_unique<MeetingRecordingSettingsTab>(prefs, service);
        // isVisible() is false for children of a window that was never shown, so the visibility
        // checks below need this call.
        tab->show();
    }
    void TearDown() override
    {
        // The tab was built on the service and goes first, so no widget is left to react while the
        // service shuts down.
        tab.reset();
        service.shutdown();
    }
    bool footerHas(const QString& text) const { return tab->footerTexts().contains(text); }
    // Writes body to start.sh, makes it executable for its owner and stores its path, replacing
    // whichever path was set before. An ASSERT that fails in here leaves this helper only; the
    // calling test goes on, marked as failed.
    void useScript(const QString& body)
    {
        const QString path = dir.filePath(QStringLiteral("start.sh"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
        // Closing flushes the buffered text, so the script is complete on disk before its path
        // reaches the store.
        f.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        store.setString(DiarizationServiceManager::scriptPathKey(), path);
    }

    // The start script runs the fake service, after waiting first when
    // asked, and the service answers /health with config's fields.
    void useFakeService(const QByteArray& config, const QString& first = {})
    {
        const QString path = dir.filePath(QStringLiteral("config.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(config);
        f.close();
        QDir().mkpath(dir.filePath(QStringLiteral("requests")));
        // A child process inherits this process's environment, so both variables have to be set
        // before the service is started. They stay set after the test, and the next call
        // overwrites them.
        qputenv("FAKE_DIARIZATION_CONFIG", path.toUtf8());
        qputenv("FAKE_DIARIZATION_LOG", dir.filePath(QStringLiteral("requests")).toUtf8());
        // exec lets Python take over the shell's process, so the child that fakeServiceChildren()
        // counts is the service itself and not a shell with the service below it.
        useScript(first + QStringLiteral("exec /usr/bin/python3 ") + test::TestEnv::sourceDir() +
                  QStringLiteral("/tests/meeting/fake_diarization_service.py\n"));
    }
};

TEST_F(MeetingSettingsTabTest, AutoStartRowsAndFooterFollowTheirSwitches)
{
    EXPECT_FALSE(tab->toggle(kCapture)->isVisible());
    EXPECT_FALSE(footerHas(kAutoNote));
    EXPECT_FALSE(footerHas(kBlackHoleNote));
    EXPECT_EQ(tab->footerTexts().size(), 1) << "only the silence note";

    tab->toggle(kAutoStart)->click();
    EXPECT_TRUE(prefs.enableAutoStartRecording());
    EXPECT_TRUE(tab->toggle(kCapture)->isVisible());
    EXPECT_TRUE(footerHas(kAutoNote));
    EXPECT_FALSE(footerHas(kBlackHoleNote));

    // The BlackHole note depends on both switches: it appears when capture is turned on while
    // auto-start is on, and goes when auto-start is turned off, although the capture setting stays
    // true.
    tab->toggle(kCapture)->click();
    EXPECT_TRUE(footerHas(kBlackHoleNote));
    tab->toggle(kAutoStart)->click();
    EXPECT_FALSE(tab->toggle(kCapture)->isVisible());
    EXPECT_FALSE(footerHas(kBlackHoleNote));
    EXPECT_TRUE(prefs.autoStartCaptureSystemAudio()) << "hiding the row keeps its value";
}

TEST_F(MeetingSettingsTabTest, SlidersWriteTheirSettingsAndShowTheValues)
{
    // The texts expected beside one slider: at the untouched setting, then at the two ends of its
    // range.
    struct Row
    {
        QString name;
        QString atDefault, atLowest, atHighest;
    };
    // The silence duration starts at its lowest value, so its first two texts are equal. The other
    // two sliders start inside their range, such as 30% between 20% and 50%.
    const QList<Row> rows{
        {QStringLiteral("静音检测时长"), QStringLiteral("1.0 秒"), QStringLiteral("1.0 秒"), QStringLiteral("3.0 秒")},
        {QStringLiteral("绝对阈值"), QStringLiteral("0.010"), QStringLiteral("0.005"), QStringLiteral("0.050")},
        {QStringLiteral("相对阈值"), QStringLiteral("30%"), QStringLiteral("20%"), QStringLiteral("50%")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        QSlider* slider = tab->slider(row.name);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(tab->valueText(row.name), row.atDefault);
        slider->setValue(slider->minimum());
        EXPECT_EQ(tab->valueText(row.name), row.atLowest);
        slider->setValue(slider->maximum());
        EXPECT_EQ(tab->valueText(row.name), row.atHighest);
    }
    // The loop left each slider at its maximum, so the settings must now hold the values behind
    // the last column: 3.0, 0.050 and 50%.
    EXPECT_DOUBLE_EQ(prefs.silenceDetectionDuration(), 3.0);
    // The two thresholds are compared in single precision, where a tolerance leaves room for
    // rounding between slider position and value.
    EXPECT_NEAR(prefs.silenceThreshold(), 0.05f, 1e-6);
    EXPECT_NEAR(prefs.silenceRelativeThreshold(), 0.5f, 1e-6);
}

TEST_F(MeetingSettingsTabTest, SpeakerCountsSetClearAndStayIndependent)
{
    EXPECT_FALSE(tab->toggle(QStringLiteral("应用启动时自动启动服务"))->isVisible()) << "diarization is off";
    // Diarization starts switched off with its rows hidden; this click reveals the sliders and
    // clear buttons used below.
    tab->toggle(kDiarize)->click();
    ASSERT_TRUE(tab->clearButton(SpeakerBound::minimum)->isVisible());

    const QString minName = QStringLiteral("最小说话人数量");
    const QString maxName = QStringLiteral("最大说话人数量");
    EXPECT_EQ(tab->valueText(minName), u"自动检测");
    // With no count set, the sliders still need a position: the minimum rests at 1 and the maximum
    // at 2, while the text says the count is detected automatically. A slider at 1 therefore
    // doesn't mean that 1 is stored.
    EXPECT_EQ(tab->slider(minName)->value(), 1);
    EXPECT_EQ(tab->slider(maxName)->value(), 2);
    EXPECT_FALSE(tab->clearButton(SpeakerBound::minimum)->isEnabled());

    // Moving from 1 to 4 is a real change of value, so the slider emits its signal and the setting
    // is written. Setting it to 1 here would emit nothing.
    tab->slider(minName)->setValue(4);
    EXPECT_EQ(prefs.diarizationMinSpeakers(), 4);
    EXPECT_EQ(tab->valueText(minName), u"4 人");
    EXPECT_TRUE(tab->clearButton(SpeakerBound::minimum)->isEnabled());
    tab->clearButton(SpeakerBound::minimum)->click();
    EXPECT_FALSE(prefs.diarizationMinSpeakers().has_value());
    // Read from the store directly, because the preferences turn the stored 0 back into an empty
    // optional and would hide how it is kept.
    EXPECT_EQ(store.integerValue(QStringLiteral("diarizationMinSpeakers")), 0) << "unset is stored as 0";
    EXPECT_EQ(tab->valueText(minName), u"自动检测");

    tab->slider(minName)->setValue(8);
    tab->slider(maxName)->setValue(3);
    EXPECT_EQ(prefs.diarizationMinSpeakers(), 8);
    EXPECT_EQ(prefs.diarizationMaxSpeakers(), 3) << "nothing keeps the minimum below the maximum";

    tab->toggle(kDiarize)->click();
    EXPECT_FALSE(tab->clearButton(SpeakerBound::minimum)->isVisible());
    EXPECT_EQ(prefs.diarizationMinSpeakers(), 8) << "turning diarization off changes no other setting";
}

TEST_F(MeetingSettingsTabTest, AFailedStartShowsItsMessageUntilTheNextPress)
{
    prefs.setEnableSpeakerDiarization(true);
    store.setString(DiarizationServiceManager::scriptPathKey(), dir.filePath(QStringLiteral("missing.sh")));
    // The stored path names a file that doesn't exist, yet the tab reads as stopped: a bad path
    // turns into an error only when a start is tried.
    EXPECT_EQ(tab->statusText(), u"已停止");
    EXPECT_EQ(tab->serviceButton()->text(), u"启动服务");

    // A script that exits at once.
    useScript(QStringLiteral("#!/bin/bash\necho broken >&2\nexit 3\n"));
    tab->serviceButton()->click();
    // Checked before the event loop runs again, so the click itself must change the label and
    // disable the button. That keeps a second press out while the start is under way.
    EXPECT_EQ(tab->serviceButton()->text(), u"启动中...");
    EXPECT_FALSE(tab->serviceButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->errorMessage().has_value(); }, 20000));
    EXPECT_TRUE(tab->errorMessage()->startsWith(u"启动服务失败: ")) << tab->errorMessage()->toStdString();
    EXPECT_EQ(service.status(), DiarizationServiceStatus::error);
    // Two texts report the failure: the tab's own message about the start, checked above, and the
    // status line, which follows the service's status.
    EXPECT_TRUE(tab->statusText().startsWith(u"错误: "));
    EXPECT_EQ(tab->statusColor(), systemRed());
    EXPECT_EQ(tab->serviceButton()->text(), u"启动服务");
    EXPECT_TRUE(tab->serviceButton()->isEnabled());
    EXPECT_TRUE(tab->modelText().isEmpty());
}

TEST_F(MeetingSettingsTabTest, ARunningServiceShowsItsModelLineAndStops)
{
    useFakeService(QJsonDocument(QJsonObject{}).toJson());
    prefs.setEnableSpeakerDiarization(true);

    tab->serviceButton()->click();
    // Both conditions are awaited because they are separate states: the service's status, and the
    // tab's record of the start it asked for. The button and message checks below need both to be
    // settled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return service.status() == DiarizationServiceStatus::running && !tab->isStartingService(); }, 30000));
    EXPECT_EQ(tab->statusText(), u"运行中");
    EXPECT_EQ(tab->statusColor(), systemGreen());
    EXPECT_FALSE(tab->modelText().isEmpty());
    EXPECT_EQ(tab->serviceButton()->text(), u"停止服务");
    EXPECT_FALSE(tab->errorMessage().has_value());

    // The same button stops a running service. Once it has stopped, the model line must be empty
    // again.
    tab->serviceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.status() == DiarizationServiceStatus::stopped; }, 10000));
    EXPECT_EQ(tab->statusText(), u"已停止");
    EXPECT_EQ(tab->serviceButton()->text(), u"启动服务");
    EXPECT_TRUE(tab->modelText().isEmpty());
}

// A service that answers after the start gave up on it: the status and the
// start's message follow it; without a speaker model the model line says
// the built-in method is used, not "已加载" or "下载中...".
TEST_F(MeetingSettingsTabTest, ALateAnswerClearsTheErrorAndTheBuiltInMethodIsNamed)
{
    // The sleep keeps the service from answering for about three seconds, far longer than the
    // waits set below, so the start fails first and the answer comes later.
    useFakeService(R"({"model_loaded": false, "features": "cepstral-statistics"})", QStringLiteral("sleep 3\n"));
    prefs.setEnableSpeakerDiarization(true);
    // The start gives up before the service answers; the monitor sees it soon after.
    service.setWaits(test::shortDiarizationWaits(0.05));

    tab->serviceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->errorMessage().has_value(); }, 20000));
    EXPECT_TRUE(tab->errorMessage()->startsWith(u"服务未就绪: ")) << tab->errorMessage()->toStdString();
    EXPECT_TRUE(tab->statusText().startsWith(u"错误: "));
    // Nothing is pressed between the error and this point; the status must turn to running by
    // itself once the service answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.status() == DiarizationServiceStatus::running; }, 20000));
    EXPECT_EQ(tab->statusText(), u"运行中");
    // This message said the service was not ready, which its answer disproves, so it goes. The
    // missing-script message in the last test is not cleared that way and stays until the next
    // press.
    EXPECT_FALSE(tab->errorMessage().has_value()) << "the service answers: it can be reached";
    EXPECT_EQ(tab->modelText(), u"未安装说话人模型，使用内置方法");
    tab->resize(800, 600);
    tab->grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/meeting-settings-built-in-method.png"));
}

// Children of this process running the fake service.
int fakeServiceChildren()
{
    int n = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    // The listing also holds directories that are not processes, and a process may end while the
    // loop runs. Such entries fail to open or to match the parent below, and aren't counted.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        // The process name stands in parentheses and may itself contain spaces or parentheses, so
        // the split starts after the last one. "1234 (python3) S 1200 ..." leaves "S 1200 ...",
        // which makes rest[0] the state and rest[1] the parent's process ID.
        const QList<QByteArray> rest = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        // A child that has exited but has not been reaped has an empty command line, so it doesn't
        // count as a running service.
        if (rest.size() > 1 && rest[1] == self.toLatin1() && cmdline.readAll().contains("fake_diarization_service"))
            ++n;
    }
    return n;
}

TEST_F(MeetingSettingsTabTest, NoScriptIsAnErrorThatOutlivesALaterSuccess)
{
    prefs.setEnableSpeakerDiarization(true);
    store.setString(DiarizationServiceManager::scriptPathKey(), dir.filePath(QStringLiteral("missing.sh")));
    tab->serviceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->errorMessage().has_value(); }, 20000));
    EXPECT_EQ(*tab->errorMessage(), u"找不到说话人分离服务脚本");
    EXPECT_TRUE(tab->statusText().startsWith(u"错误: ")) << tab->statusText().toStdString();
    EXPECT_EQ(tab->statusColor(), systemRed());

    // Started from elsewhere (the start-up's start), with the tab pressed
    // while that start runs: one child, and the old message stays.
    useFakeService(QJsonDocument(QJsonObject{}).toJson());
    QObject context;
    // Empty until the start reports back, which keeps "no answer yet" apart from a start that
    // answered with a failure.
    std::optional<bool> elsewhere;
    service.startService(&context, [&](const Result<void>& r) { elsewhere = r.ok(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.processId() != 0; }, 10000));
    // Kept to show at the end of this part that the service still runs in the process first
    // started.
    const qint64 child = service.processId();
    EXPECT_EQ(*tab->errorMessage(), u"找不到说话人分离服务脚本") << "a success elsewhere leaves the message";
    ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere.has_value(); }, 30000));
    EXPECT_TRUE(*elsewhere);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.status() == DiarizationServiceStatus::running; }, 30000));
    EXPECT_EQ(tab->statusText(), u"运行中");
    ASSERT_TRUE(tab->errorMessage().has_value());
    EXPECT_EQ(*tab->errorMessage(), u"找不到说话人分离服务脚本");
    EXPECT_EQ(service.processId(), child);
    EXPECT_EQ(fakeServiceChildren(), 1);

    // A press while another start runs joins it: still one child.
    service.stopService();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.status() == DiarizationServiceStatus::stopped; }, 10000));
    // The status alone doesn't prove that the process has gone. Without this wait the old child
    // could be counted together with the one started next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakeServiceChildren() == 0; }, 10000));
    // Without the reset, the wait further down would take the first start's result for the
    // second's.
    elsewhere.reset();
    service.startService(&context, [&](const Result<void>& r) { elsewhere = r.ok(); });
    // Pressed before the event loop runs again, so the start requested on the line above can't
    // have reported its result yet.
    tab->serviceButton()->click();
    EXPECT_FALSE(tab->errorMessage().has_value()) << "a press clears the message";
    // Both callers must get an outcome from the shared start: the callback here and the tab's own
    // record of its press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere.has_value() && !tab->isStartingService(); }, 30000));
    EXPECT_TRUE(*elsewhere);
    EXPECT_EQ(service.status(), DiarizationServiceStatus::running);
    EXPECT_FALSE(tab->errorMessage().has_value());
    EXPECT_EQ(fakeServiceChildren(), 1);
}

} // namespace
