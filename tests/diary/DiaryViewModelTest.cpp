#include "diary/DiaryViewModel.h"

#include "LogCapture.h"
#include "TestPrinters.h"
#include "ai/AIError.h"
#include "diary/DiaryStore.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "voice/AudioCapture.h"
#include "voice/VoiceInputService.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tarno;
using namespace tarno::diary;

namespace {

// A microphone that starts at once and delivers what the test feeds.
struct FakeMic
{
    bool fail = false;
    voice::AudioCapture::BlockHandler blocks;
};

class FakeCapture final : public voice::AudioCapture
{
public:
    explicit FakeCapture(FakeMic& mic) : m_mic(mic) {}
    void start(BlockHandler blocks, StartedHandler started, FailedHandler failed) override
    {
        if (m_mic.fail) {
            failed(QStringLiteral("no device"));
            return;
        }
        m_mic.blocks = std::move(blocks);
        started(voice::AudioInputFormat{16000, 1, QStringLiteral("float32le 1ch 16000Hz")});
    }
    void stop() override { m_mic.blocks = {}; }

private:
    FakeMic& m_mic;
};

struct PendingAnalysis
{
    QString content;
    ai::ScenarioConfig config;
    DiaryViewModel::AnalysisCallback done;
};

class DiaryViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::TimeScale::setFactor(0.05);
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        store = std::make_unique<DiaryStore>(*defaults);
        voiceService = std::make_unique<voice::VoiceInputService>(
            [this] { return std::make_unique<FakeCapture>(mic); },
            [](QObject*, auto done) { done(platform::MicrophoneStatus::Authorized); });
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    DiaryViewModel::Services services()
    {
        DiaryViewModel::Services s;
        s.store = store.get();
        s.voice = voiceService.get();
        s.scenario = [this](QObject*, std::function<void(ai::ScenarioConfig)> then) {
            ai::ScenarioConfig config;
            config.profile.endpoint = QStringLiteral("http://127.0.0.1:1");
            config.model = QStringLiteral("m");
            config.timeout = 7;
            ++scenarioCalls;
            then(config);
        };
        s.transcriptLanguage = [] { return voice::TranscriptLanguage::zh; };
        s.transcribe = [this](const QByteArray& pcm, int channels, voice::TranscriptLanguage language, double rate,
                              QObject*, DiaryViewModel::TextCallback done) {
            heardBytes = pcm.size();
            heardLanguage = language;
            EXPECT_EQ(channels, 1);
            EXPECT_EQ(rate, 16000.0);
            done(transcript);
        };
        s.analyze = [this](const QString& content, const ai::ScenarioConfig& config, QObject*,
                           DiaryViewModel::AnalysisCallback done) {
            pending.push_back({content, config, std::move(done)});
        };
        return s;
    }

    DiaryEntry entry(const QString& title, std::optional<DiaryMood> mood, const QString& content = QStringLiteral("c"))
    {
        return DiaryEntry::create(title, content, mood, std::nullopt, std::nullopt);
    }
    QStringList titles(const QList<DiaryEntry>& entries)
    {
        QStringList out;
        for (const DiaryEntry& e : entries)
            out.append(e.title);
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<DiaryStore> store;
    FakeMic mic;
    std::unique_ptr<voice::VoiceInputService> voiceService;
    std::vector<PendingAnalysis> pending;
    int scenarioCalls = 0;
    Result<QString> transcript = QStringLiteral("听到的话");
    qsizetype heardBytes = 0;
    std::optional<voice::TranscriptLanguage> heardLanguage;
};

TEST_F(DiaryViewModelTest, FiltersAndCounts)
{
    store->setEntries({entry(QStringLiteral("happy one"), DiaryMood::happy, QStringLiteral("a b")),
                       entry(QStringLiteral("plain"), std::nullopt, QStringLiteral("ab")),
                       entry(QStringLiteral("plain two"), std::nullopt, QStringLiteral("x")),
                       entry(QStringLiteral("calm"), DiaryMood::calm, QStringLiteral("y"))});
    DiaryViewModel vm(services());
    struct Case
    {
        std::optional<DiaryMood> mood;
        bool normal;
        QString search;
        QStringList expected;
    };
    const QList<Case> cases{
        {std::nullopt, false, QString(), {QStringLiteral("happy one"), QStringLiteral("plain"), QStringLiteral("plain two"), QStringLiteral("calm")}},
        {DiaryMood::happy, false, QString(), {QStringLiteral("happy one")}},
        {DiaryMood::happy, true, QString(), {QStringLiteral("plain"), QStringLiteral("plain two")}},
        {std::nullopt, false, QStringLiteral(" "), {QStringLiteral("happy one"), QStringLiteral("plain two")}},
        {std::nullopt, true, QStringLiteral(" "), {QStringLiteral("plain two")}},
        {DiaryMood::calm, false, QStringLiteral("PLAIN"), {}},
        {DiaryMood::sad, false, QString(), {}},
    };
    for (const Case& c : cases) {
        vm.setSelectedMood(c.mood);
        vm.setShowNormalOnly(c.normal);
        vm.setSearchText(c.search);
        EXPECT_EQ(titles(vm.filteredEntries()), c.expected) << c.search.toStdString() << ' ' << c.normal;
        EXPECT_EQ(vm.moodCount(std::nullopt), 2) << "counts ignore the filters";
        EXPECT_EQ(vm.moodCount(DiaryMood::happy), 1);
        EXPECT_EQ(vm.moodCount(DiaryMood::tired), 0);
        EXPECT_EQ(vm.totalCount(), 4);
    }
    vm.clearFilters();
    EXPECT_FALSE(vm.selectedMood());
    EXPECT_TRUE(vm.searchText().isEmpty());
    EXPECT_FALSE(vm.showNormalOnly());
}

TEST_F(DiaryViewModelTest, BlankInputSendsNothing)
{
    DiaryViewModel vm(services());
    vm.setInputText(QStringLiteral("  \n\t "));
    vm.processWithAI();
    EXPECT_EQ(vm.aiErrorMessage(), QStringLiteral("请输入内容"));
    EXPECT_FALSE(vm.isProcessingAI());
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(scenarioCalls, 0);
}

TEST_F(DiaryViewModelTest, SuccessAppendsTheEntryAndClearsTheTextAfterThreeSeconds)
{
    store->setEntries({entry(QStringLiteral("old"), std::nullopt)});
    DiaryViewModel vm(services());
    vm.setInputText(QStringLiteral("  今天很好  \n"));
    vm.processWithAI();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].content, QStringLiteral("今天很好"));
    EXPECT_EQ(pending[0].config.timeout, 7);
    EXPECT_TRUE(vm.isProcessingAI());
    DiaryAnalysisResult answer;
    answer.mood = QStringLiteral("Calm");
    answer.summary = QStringLiteral("s");
    pending[0].done(answer);
    EXPECT_FALSE(vm.isProcessingAI());
    ASSERT_EQ(store->entries().size(), 2);
    const DiaryEntry& made = store->entries().last();
    EXPECT_EQ(made.title, QStringLiteral("无标题"));
    EXPECT_EQ(made.content, QStringLiteral("今天很好"));
    EXPECT_FALSE(made.mood.has_value()) << "\"Calm\" is no mood";
    EXPECT_EQ(made.aiSummary, QStringLiteral("s"));
    EXPECT_TRUE(store->isSavePending());
    EXPECT_TRUE(vm.inputText().isEmpty());
    EXPECT_EQ(vm.aiSuccessMessage(), QStringLiteral("日记已保存"));
    // 3 s scaled by 0.05 is 150 ms.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.aiSuccessMessage().has_value(); }, 2000));
    EXPECT_GE(timer.elapsed(), 120);
}

TEST_F(DiaryViewModelTest, TheFirstClearTakesWhateverTheTextThenHolds)
{
    DiaryViewModel vm(services());
    vm.processWithAI(QStringLiteral("one"));
    pending[0].done(DiaryAnalysisResult{});
    QTest::qWait(100); // 2 s scaled
    vm.processWithAI(QStringLiteral("two"));
    pending[1].done(DiaryAnalysisResult{});
    ASSERT_EQ(vm.aiSuccessMessage(), QStringLiteral("日记已保存"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.aiSuccessMessage().has_value(); }, 2000));
    EXPECT_EQ(store->entries().size(), 2);
}

TEST_F(DiaryViewModelTest, FailureKeepsTheTextAndStoresNothing)
{
    test::LogCapture log;
    DiaryViewModel vm(services());
    vm.setInputText(QStringLiteral("keep me"));
    vm.processWithAI();
    pending[0].done(ai::requestFailedError(500, QByteArrayLiteral("boom")));
    EXPECT_EQ(vm.aiErrorMessage(), QStringLiteral("AI 处理失败: 请求失败 (状态码: 500): 服务器错误。服务商说明: boom"));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [DiaryViewModel] AI 处理失败: 请求失败 (状态码: 500): 服务器错误。服务商说明: boom")));
    EXPECT_EQ(vm.inputText(), QStringLiteral("keep me"));
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_FALSE(vm.isProcessingAI());
}

TEST_F(DiaryViewModelTest, DictationReplacesTheTextAndAnalysesAtOnce)
{
    DiaryViewModel vm(services());
    vm.setInputText(QStringLiteral("typed"));
    vm.startVoiceInput();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.isRecording(); }, 3000)) << "true once the recorder started";
    ASSERT_TRUE(mic.blocks);
    std::vector<float> block(1600, 0.25f);
    for (int i = 0; i < 5; ++i)
        mic.blocks(block.data(), qsizetype(block.size()));
    QTest::qWait(20);
    vm.finishVoiceInput();
    EXPECT_FALSE(vm.isRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pending.empty(); }, 3000));
    EXPECT_GT(heardBytes, 0);
    EXPECT_EQ(heardLanguage, voice::TranscriptLanguage::zh);
    EXPECT_EQ(vm.inputText(), QStringLiteral("听到的话"));
    EXPECT_EQ(pending[0].content, QStringLiteral("听到的话"));
}

TEST_F(DiaryViewModelTest, DictationFailures)
{
    {
        mic.fail = true;
        DiaryViewModel vm(services());
        vm.startVoiceInput();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.aiErrorMessage().has_value(); }, 3000));
        EXPECT_FALSE(vm.isRecording());
        mic.fail = false;
    }
    {
        DiaryViewModel vm(services());
        vm.startVoiceInput();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.isRecording(); }, 3000));
        vm.finishVoiceInput();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.aiErrorMessage().has_value(); }, 3000));
        EXPECT_EQ(vm.aiErrorMessage(), QStringLiteral("录音失败，未获取到音频数据"));
    }
    {
        transcript = Error{1, QStringLiteral("录音采样率需为16kHz")};
        DiaryViewModel vm(services());
        vm.startVoiceInput();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.isRecording(); }, 3000));
        std::vector<float> block(1600, 0.25f);
        mic.blocks(block.data(), qsizetype(block.size()));
        vm.finishVoiceInput();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.aiErrorMessage().has_value(); }, 3000));
        EXPECT_EQ(vm.aiErrorMessage(), QStringLiteral("语音转文字失败: 录音采样率需为16kHz"));
        EXPECT_TRUE(pending.empty());
    }
}

TEST_F(DiaryViewModelTest, AReleasedViewModelStillStoresItsRunningAnalysis)
{
    QPointer<DiaryViewModel> vm = new DiaryViewModel(services());
    vm->processWithAI(QStringLiteral("late"));
    vm->release();
    QCoreApplication::processEvents();
    ASSERT_FALSE(vm.isNull()) << "kept while its run goes on";
    DiaryAnalysisResult answer;
    answer.title = QStringLiteral("t");
    pending[0].done(answer);
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries()[0].title, QStringLiteral("t"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.isNull(); }, 2000)) << "gone once the run ended";

    QPointer<DiaryViewModel> idle = new DiaryViewModel(services());
    idle->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.isNull(); }, 2000));
}

} // namespace
