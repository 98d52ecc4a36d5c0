// The diary page under Xvfb as a person uses it: keys and clicks through
// xdotool, dictation through the fixture's virtual microphone with the
// generated speech model, the analysis from a fake provider on 127.0.0.1.
#include "DesktopPointer.h"
#include "FakeHttpServer.h"
#include "MicFeed.h"

#include "ai/AIScenario.h"
#include "ai/AIServiceProfile.h"
#include "diary/DiaryStore.h"
#include "diary/screens/DiaryRow.h"
#include "diary/screens/DiaryView.h"
#include "platform/AppPaths.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"
#include "TestEnv.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES names the generated speech models"
#endif

using namespace tarno;
using namespace tarno::diary;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::xdotool;

namespace {

// The analysis is a JSON text inside a JSON string: the raw literals keep the backslashes, so the
// content still holds escaped quotes on the wire and must be parsed a second time to reach title,
// summary, mood and moodAnalysis.
constexpr char kAnswer[] = R"({"choices":[{"index":0,"message":{"role":"assistant","content":)"
                           R"("{\"title\":\"问候\",\"summary\":\"打了招呼\",\"mood\":\"happy\",\"moodAnalysis\":\"愉快\"}"}}]})";

class DiaryDesktop : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so the model is installed and the sentence synthesised a
    // single time; the tests only read the resulting WAV file.
    static void SetUpTestSuite()
    {
        test::installGeneratedSpeechModel(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
        // The spoken sentence is English, so the transcript language is set to match it.
        preferences::UserPreferences::shared().setTranscriptLanguage(voice::TranscriptLanguage::en);
        s_speech = new QTemporaryDir;
        s_sentence = s_speech->filePath(QStringLiteral("sentence.wav"));
        ASSERT_TRUE(test::runToEnd(QStringLiteral("espeak-ng"),
                                   {QStringLiteral("-w"), s_sentence, QStringLiteral("hello world")}));
    }
    static void TearDownTestSuite() { delete s_speech; }

    // The order matters: the server listens before its base URL goes into the profile, and the
    // preferences and the emptied store are in place before the page is built on them.
    void SetUp() override
    {
        platform::TimeScale::setFactor(0.1);
        ASSERT_TRUE(server.listen());
        // One reply serves any request, so the answer proves nothing about what was sent; the
        // tests read the request body for that.
        server.route(HttpMatch::any(), HttpReply::json(200, kAnswer));
        auto& preferences = preferences::UserPreferences::shared();
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
        profile.name = QStringLiteral("Local fake");
        profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1/chat/completions");
        preferences.saveProfile(profile);
        // The binding refers to the profile by id, which is how the diary analysis is directed to
        // the local server.
        preferences.saveScenarioBinding({ai::AIScenario::diaryAnalysis, profile.id, QStringLiteral("diary-1"), 10});
        // The store is shared by the whole process; entries left by an earlier test would upset
        // the checks for exactly one entry.
        DiaryStore::shared().setEntries({});

        page = std::make_unique<DiaryView>();
        page->resize(900, 800);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Keys typed through xdotool go to the active window, so the page has to be active before
        // a test sends the first one; --sync waits until it is.
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                             QString::number(page->winId())}));
    }
    // The page goes first, while the server it may still be talking to is alive; the time factor
    // is process-wide and is put back for later tests.
    void TearDown() override
    {
        page.reset();
        platform::TimeScale::setFactor(1.0);
    }

    // Gives the content of the last message in the numbered request, counted from 0. Wait for that
    // request first: at() and last() both need an element to be there.
    QString userMessage(qsizetype request) const
    {
        const QJsonArray messages = QJsonDocument::fromJson(server.requests().at(request).body)
                                        .object()
                                        .value(QStringLiteral("messages"))
                                        .toArray();
        return messages.last().toObject().value(QStringLiteral("content")).toString();
    }

    static inline QTemporaryDir* s_speech = nullptr;
    static inline QString s_sentence;
    FakeHttpServer server;
    std::unique_ptr<DiaryView> page;
};

TEST_F(DiaryDesktop, TypingANoteAndPressingReturnSavesTheAnalysedEntry)
{
    ASSERT_TRUE(test::clickOn(page->inputEdit()));
    // Without the focus the typed letters would go elsewhere, so the click is confirmed before
    // typing begins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->inputEdit()->hasFocus(); }, 3000));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                         QStringLiteral("went for a walk")}));
    // The keys arrive as X events while this wait runs the event loop. Return is held back until
    // the text is complete, or a shortened note could be submitted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->inputEdit()->toPlainText() == u"went for a walk"; }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    EXPECT_TRUE(userMessage(0).contains(u"went for a walk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 1; }, 5000));
    // The title can only come from the fake answer, while the content must be the typed words,
    // unchanged by the analysis.
    EXPECT_EQ(page->rows().first()->entry().title, u"问候");
    EXPECT_EQ(page->rows().first()->entry().content, u"went for a walk");
    EXPECT_TRUE(page->inputEdit()->toPlainText().isEmpty());
}

TEST_F(DiaryDesktop, ADictatedNoteIsAnalysedAndSavedWithoutAFurtherPress)
{
    ASSERT_TRUE(test::clickOn(page->recordButton()));
    // The tooltip, "stop recording", is the sign that the microphone is open. Speech fed before
    // that would be lost and the transcript cut short.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->recordButton()->toolTip() == u"停止录音"; }, 5000))
        << "recording started";
    {
        // The feeder lives in its own block, so it is gone before the click that stops the
        // recording.
        test::Feeder feeder(s_sentence);
        ASSERT_TRUE(feeder.waitDone(30000));
    }
    QTest::qWait(200); // the sound server's latency
    // This second click ends the recording and is the last input of the test; transcription,
    // analysis and saving have to follow from it.
    ASSERT_TRUE(test::clickOn(page->recordButton()));

    // The limit is longer than for a typed note because the speech must be recognised before the
    // request can be sent.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
    EXPECT_EQ(server.requests().size(), 1);
    const QString heard = userMessage(0);
    EXPECT_TRUE(heard.contains(u"hello world")) << heard.toStdString();
    // The request's arrival does not mean its answer has been handled, so the store is polled
    // until the entry appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return DiaryStore::shared().entries().size() == 1; }, 10000));
    EXPECT_EQ(DiaryStore::shared().entries().first().content, u"hello world");
    EXPECT_EQ(DiaryStore::shared().entries().first().title, u"问候");
}

} // namespace
