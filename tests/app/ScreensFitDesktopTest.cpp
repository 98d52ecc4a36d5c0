// Every screen of the sidebar in the default 800×600 window with a few
// records: no horizontal scroll bar, no control pushed past its parent's
// edge or squeezed below its own minimum. The screenshots are kept as
// screen-fit-<screen>.png among the test artifacts. With
// TARNO_TEST_INTERFACE_LANGUAGE=en the same screens are checked in English.
#include "../video/VideoFixtures.h"
#include "TestEnv.h"
#include "ai/screens/AIProfileEditView.h"
#include "app/screens/ContentView.h"
#include "chat/ChatManager.h"
#include "diary/DiaryStore.h"
#include "expense/ExpenseStore.h"
#include "intel/IntelStore.h"
#include "mail/store/EmailStore.h"
#include "meeting/LiveTranscriptionManager.h"
#include "meeting/MeetingRecordManager.h"
#include "platform/DefaultsStore.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "settings/SettingsTab.h"
#include "settings/screens/AIConfigurationStep.h"
#include "settings/screens/OnboardingView.h"
#include "settings/screens/ServiceOptionButton.h"
#include "settings/screens/SettingsView.h"
#include "settings/screens/TabBar.h"
#include "settings/screens/TabBarItem.h"
#include "todo/AITodoGroup.h"
#include "todo/AITodoStore.h"
#include "video/VideoProcessorViewModel.h"
#include "video/VideoSceneAnalysisViewModel.h"
#include "video/screens/DisclosureGroup.h"
#include "video/screens/VideoSceneAnalysisView.h"
#include "voice/VoiceInputHistory.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tarno;
using app::SidebarItem;
using namespace Qt::StringLiterals;

namespace {

// The interface language of the whole run, fixed before the first text is
// looked up.
class InterfaceLanguage final : public ::testing::Environment
{
public:
    // Without the variable the run keeps the language it would have anyway. With it, the choice is
    // stored first and L10n is then fixed from that same store, so the order of the two calls
    // matters.
    void SetUp() override
    {
        const QString language = qEnvironmentVariable("TARNO_TEST_INTERFACE_LANGUAGE");
        if (language.isEmpty())
            return;
        platform::DefaultsStore::standard().setStringList(u"AppleLanguages"_s, {language});
        preferences::L10n::fixCurrent(platform::DefaultsStore::standard());
    }
};

// Registered while the program's globals are built, so SetUp runs before the first test.
// GoogleTest takes ownership of the environment, and so nothing here deletes it.
[[maybe_unused]] const ::testing::Environment* const interfaceLanguage =
    ::testing::AddGlobalTestEnvironment(new InterfaceLanguage);

// A negative count gives a day to come: daysAgo(-3) is three days from now. The time is a quarter
// past the given hour, local time.
QDateTime daysAgo(int days, int hour = 10)
{
    return QDateTime(QDate::currentDate().addDays(-days), QTime(hour, 15));
}

// Mixes short and long titles with and without the optional parts. Items 0, 3 and 6 get a
// description, the priorities go twice through the values 0 to 3, and the odd items are due in 3,
// 5, 7 and 9 days.
void seedTodos()
{
    auto& store = todo::AITodoStore::shared();
    const QStringList titles = {u"准备季度汇报材料"_s, u"给房东打电话确认续租合同的细节"_s, u"买牛奶"_s,
                                u"预约牙医"_s, u"整理报销单据并提交给财务"_s, u"回复客户关于交付时间的邮件"_s,
                                u"读完《人类简史》第三章"_s, u"修理自行车"_s};
    for (int i = 0; i < titles.size(); ++i) {
        todo::AITodoItem item;
        item.id = QUuid::createUuid();
        item.title = titles[i];
        if (i % 3 == 0)
            item.description = u"周五之前完成，记得附上上个月的数据对比"_s;
        item.priority = todo::AITodoPriority(i % 4);
        item.createdAt = item.updatedAt = daysAgo(i);
        if (i % 2)
            item.dueDate = daysAgo(-2 - i);
        store.addTodo(item);
    }
}

void seedDiary()
{
    QList<diary::DiaryEntry> entries;
    const QStringList texts = {u"今天和朋友去爬山，天气很好，山顶的风景让人心情开阔。"_s,
                               u"加班到很晚，项目终于上线了，虽然累但是很有成就感。"_s,
                               u"下雨天，在家看书喝茶，很安静的一天。"_s};
    const diary::DiaryMood moods[] = {diary::DiaryMood::happy, diary::DiaryMood::tired, diary::DiaryMood::calm};
    for (int i = 0; i < texts.size(); ++i) {
        // Title, text, mood and summary are given and the last argument is left unset; the date is
        // then moved back so the three entries fall on different days.
        diary::DiaryEntry entry = diary::DiaryEntry::create(u"第 %1 篇"_s.arg(i + 1), texts[i], moods[i],
                                                            u"一天的简短总结"_s, std::nullopt);
        entry.date = daysAgo(i);
        entries.append(entry);
    }
    diary::DiaryStore::shared().setEntries(entries);
}

void seedExpenses()
{
    auto& store = expense::ExpenseStore::shared();
    const QList<expense::ExpenseCategory> categories = store.categoriesOfType(expense::ExpenseType::expense);
    // The category is picked below by a remainder, which an empty list would turn into a division
    // by zero. The failure is fatal, and openScreen then gives up.
    ASSERT_FALSE(categories.isEmpty());
    const char* notes[] = {"午饭", "地铁月票", "超市采购一周的食材和日用品", "电影票"};
    for (int i = 0; i < 4; ++i) {
        expense::ExpenseItem item;
        item.id = QUuid::createUuid();
        // The amounts are 25, 62, 99 and 136, so the screen gets two and three digits to lay out.
        item.amount = expense::Decimal::fromInteger(25 + i * 37);
        // The categories are reused from the first when there are fewer than four.
        item.categoryId = categories[i % categories.size()].id;
        item.note = QString::fromUtf8(notes[i]);
        item.date = item.createdAt = item.updatedAt = daysAgo(i);
        store.addItem(item);
    }
}

void seedIntel()
{
    QList<intel::IntelEntry> entries;
    for (int i = 0; i < 3; ++i) {
        intel::IntelEntry entry = intel::IntelEntry::make(
            u"央行下调存款准备金率，市场流动性改善"_s,
            u"## 今日要点\n\n央行宣布下调存款准备金率 0.5 个百分点，释放长期资金约一万亿元。"
            u"人工智能板块继续走强，新能源汽车销量创新高。"_s,
            {u"https://example.com/news"_s}, daysAgo(i), daysAgo(i));
        // Eight keywords, more than a narrow pane may hold in one row, put the layout of the
        // keywords to the test.
        entry.keywords = {u"央行"_s, u"准备金率"_s, u"流动性"_s, u"人工智能"_s, u"新能源汽车"_s, u"销量"_s,
                          u"市场"_s, u"资金"_s};
        entries.append(entry);
    }
    intel::IntelStore::shared().setEntries(entries);
}

// Fills the records and the live transcripts together with the same texts, so one seed serves both
// the meeting and the live case.
void seedMeetings()
{
    auto& meetings = meeting::MeetingRecordManager::shared();
    auto& live = meeting::LiveTranscriptionManager::shared();
    for (int i = 0; i < 3; ++i) {
        meeting::MeetingRecord record = meeting::MeetingRecord::started(daysAgo(i));
        record.title = u"产品周会 第 %1 次"_s.arg(i + 1);
        // The long text has no blanks or line breaks, so the screens must wrap or shorten it
        // themselves.
        record.originalText = record.correctedText =
            u"大家好，今天我们讨论一下下个版本的发布计划。首先是测试进度，目前还有十二个问题没有解决，"
            u"其中三个是严重问题。其次是文档，需要在周三前完成。最后是上线时间，暂定下周五，如有变化另行通知。"_s;
        record.summary = u"确定了下个版本的发布计划。"_s;
        // A record made by started() is turned into a finished one by hand: the end lies 1800
        // seconds after the start, the duration says the same, and the recording flag is cleared.
        record.endTime = daysAgo(i).addSecs(1800);
        record.duration = 1800;
        record.isRecording = false;
        meetings.addRecord(record);

        meeting::LiveTranscriptionRecord transcript = meeting::LiveTranscriptionRecord::started(daysAgo(i));
        transcript.transcript = record.originalText;
        transcript.endTime = record.endTime;
        transcript.duration = 1800;
        transcript.isTranscribing = false;
        live.addRecord(transcript);
    }
}

void seedChat()
{
    auto& chat = chat::ChatManager::shared();
    for (int i = 0; i < 3; ++i) {
        // The title is long on purpose, to see whether a session's row shortens it or pushes its
        // neighbours out.
        const chat::ChatSession session =
            chat.createSession(u"关于旅行计划和预算安排的长长的讨论 %1"_s.arg(i + 1), u"qwen-plus"_s);
        chat.addMessage(chat::ChatMessage::make(session.id, chat::ChatMessageRole::user,
                                                u"帮我规划一下五天的行程"_s, chat::ChatMessageContentType::text));
        chat.addMessage(chat::ChatMessage::make(session.id, chat::ChatMessageRole::assistant,
                                                u"好的，第一天可以先去老城区走走。"_s,
                                                chat::ChatMessageContentType::text));
    }
}

void seedVoice()
{
    for (int i = 0; i < 4; ++i)
        voice::VoiceInputHistory::shared().addItem(u"明天上午十点开会，请大家准时参加 %1"_s.arg(i), 2.5 + i);
}

// One account on a closed port with a few messages in its inbox.
void seedMail()
{
    auto& store = mail::EmailStore::shared();
    // The store starts in the background and must be ready before the account is added.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.isStarted(); }, 10000));
    QTcpServer probe;
    // Listening without a port number lets the system pick a free one. Once the probe is closed
    // nothing listens there, so the account's connections fail on this machine without reaching a
    // real server.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    mail::EmailAccount account;
    account.id = QUuid::createUuid();
    account.displayName = u"工作邮箱"_s;
    account.emailAddress = u"me@localhost"_s;
    account.imapHost = account.smtpHost = u"127.0.0.1"_s;
    account.imapPort = account.smtpPort = closed;
    account.imapEncryption = account.smtpEncryption = mail::EmailEncryption::none;
    account.isDefault = true;
    account.createdAt = account.updatedAt = QDateTime::currentDateTime();
    bool added = false;
    // The store answers through a callback, so the flag and the wait make the step finish before
    // the next. The order is account, folder, messages, as the later ones carry the ids of the
    // earlier.
    store.addAccount(account, &store, [&](auto&&...) { added = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return added; }, 10000));
    mail::EmailFolder inbox;
    inbox.id = QUuid::createUuid();
    inbox.accountId = account.id;
    inbox.name = inbox.path = u"INBOX"_s;
    inbox.type = mail::EmailFolderType::inbox;
    bool saved = false;
    store.saveFolder(inbox, &store, [&](auto&&...) { saved = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 10000));
    QList<mail::EmailMessage> messages;
    for (int i = 0; i < 6; ++i) {
        mail::EmailMessage m;
        m.id = QUuid::createUuid();
        m.accountId = account.id;
        m.folderId = inbox.id;
        m.uid = quint32(i + 1);
        m.from.email = u"colleague%1@example.com"_s.arg(i);
        m.from.name = u"同事 %1"_s.arg(i);
        m.subject = u"季度报告与会议安排 第 %1 封"_s.arg(i);
        m.preview = u"您好，附件是本季度的报告草稿，请查看其中的数字并在会议前给出意见。"_s;
        // The messages lie seven hours apart, from now back to 35 hours ago, so the list has to
        // show dates of more than one day.
        m.date = QDateTime::currentDateTimeUtc().addSecs(-3600 * i * 7);
        // The messages with an odd index are read, the others unread, and the second one has an
        // attachment, so the list shows its rows in several states.
        m.isRead = i % 2;
        m.hasAttachments = i == 1;
        m.syncedAt = m.updatedAt = QDateTime::currentDateTimeUtc();
        messages.append(m);
    }
    bool stored = false;
    store.saveMessages(messages, inbox.id, &store, [&](auto&&...) { stored = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored; }, 10000));
}

// Clicks the first row of the given kind of widget in the screen.
void clickFirst(QWidget* screen, const char* className)
{
    // The class name is compared as a whole with the one Qt records, so it must include the
    // namespaces, as in "tarno::chat::ChatSessionRow". The click lands 20 pixels from the left at
    // half height, clear of controls at the row's right end.
    for (QWidget* w : screen->findChildren<QWidget*>()) {
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), className) == 0) {
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, w->height() / 2));
            return;
        }
    }
    // This failure is not fatal: the test goes on and still saves its screenshot, which shows what
    // was there instead of the row.
    ADD_FAILURE() << "no " << className << " to click";
}

// Clicks the visible widget of that object name.
void clickNamed(QWidget* screen, const char* name)
{
    // Several widgets may share an object name, so hidden ones are passed over.
    for (QWidget* w : screen->findChildren<QWidget*>(QString::fromLatin1(name))) {
        if (w->isVisible()) {
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
            return;
        }
    }
    ADD_FAILURE() << "no " << name << " to click";
}

void selectFirstMessage(QWidget* screen)
{
    auto* list = screen->findChild<QListView*>(u"messageList"_s);
    ASSERT_NE(list, nullptr);
    // The list fills after the screen opens. Without a row there would be no valid index to click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() > 0; }, 10000));
    // An item view takes its mouse events on the viewport, and visualRect is in the viewport's
    // coordinates, so the click goes there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
}

// Three short videos dropped on the video screen, made with the ffmpeg CLI.
void dropThreeVideos(QWidget* screen)
{
    // Static, so the folder and its clips last for the whole process; a second case that drops the
    // videos finds them there and runs no ffmpeg.
    static QTemporaryDir folder;
    QList<QUrl> urls;
    for (const QString& name : {u"会议录像.mp4"_s, u"产品演示-final-v2.mp4"_s, u"clip.mp4"_s}) {
        const QString path = folder.filePath(name);
        if (!QFile::exists(path)) {
            QProcess ffmpeg;
            // A generated test picture of 320x240 at 15 frames a second for 2 seconds, so 30
            // frames, small enough to encode quickly.
            ffmpeg.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s,
                                       u"-i"_s, u"testsrc=s=320x240:r=15:d=2"_s, u"-pix_fmt"_s, u"yuv420p"_s, path});
            ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
                << ffmpeg.readAllStandardError().toStdString();
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    // The screen does not hold the video model itself, so the way goes up through the parents to
    // the ContentView, which gets the three links in one drop.
    for (QWidget* w = screen; w; w = w->parentWidget())
        if (auto* content = qobject_cast<app::ContentView*>(w))
            content->viewModel().handleDroppedURLs(urls);
}

const video::test::MediaFixtures& media()
{
    // Made on first use, so a run without video cases does not make the clips; later cases share
    // them.
    static const video::test::MediaFixtures fixtures;
    return fixtures;
}

video::VideoProcessorViewModel& processorOf(QWidget* screen)
{
    for (QWidget* w = screen; w; w = w->parentWidget())
        if (auto* content = qobject_cast<app::ContentView*>(w))
            return content->viewModel();
    // The function returns a reference and has nothing to give for a screen outside a ContentView.
    // That would be a mistake in the test case, so the run ends here.
    std::abort();
}

// One video with sound on the video screen, every output switched on.
void selectOneVideo(QWidget* screen)
{
    // These are the shared preferences, so a switch set here stays set for later cases in the same
    // process until one of them changes it.
    auto& preferences = preferences::UserPreferences::shared();
    preferences.setExtractFirstFrame(true);
    preferences.setExtractAudio(true);
    preferences.setExtractTranscript(true);
    video::VideoProcessorViewModel& model = processorOf(screen);
    model.selectVideo(QUrl::fromLocalFile(media().clip(u"lecture.mp4"_s, u"15"_s, 2)));
    // The details of the video arrive after selectVideo returns, and the screenshot should show
    // them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.videoInfo().has_value(); }, 10000));
}

// A video with two cuts processed into its frames and scene changes.
void processOneVideo(QWidget* screen)
{
    auto& preferences = preferences::UserPreferences::shared();
    preferences.setExtractFirstFrame(true);
    preferences.setExtractLastFrame(true);
    preferences.setDetectSceneChanges(true);
    // Switched off explicitly because selectOneVideo switches it on in the same shared
    // preferences.
    preferences.setExtractAudio(false);
    video::VideoProcessorViewModel& model = processorOf(screen);
    model.selectVideo(QUrl::fromLocalFile(media().cuts()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.videoInfo().has_value(); }, 10000));
    // Started once the video's details are known; the wait before it keeps the two steps in order.
    model.processVideo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.processingCompleted(); }, 60000));
    // A result without scene changes would leave out the rows this case is there to measure.
    ASSERT_FALSE(model.sceneChangePoints().isEmpty());
}

video::VideoSceneAnalysisViewModel& sceneModelOf(QWidget* screen)
{
    // Here the screen is itself the view that owns the model, so one cast is enough and no parent
    // is searched, unlike in processorOf.
    auto* view = qobject_cast<video::VideoSceneAnalysisView*>(screen);
    if (!view)
        std::abort();
    return view->viewModel();
}

// A video on the scene-analysis screen with every parameter shown: the
// hybrid mode, the manual intervals, both groups open and the link input.
void openSceneParameters(QWidget* screen)
{
    video::VideoSceneAnalysisViewModel& model = sceneModelOf(screen);
    model.selectVideo(QUrl::fromLocalFile(media().cuts()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.videoInfo().has_value(); }, 10000));
    // The mode and the manual intervals decide which parameters the screen shows, so they are set
    // before the groups are looked up.
    model.setAnalysisMode(video::VideoSceneAnalysisViewModel::AnalysisMode::hybrid);
    model.setUseSmartTwoStage(false);
    // Gives the screen time to follow the new mode, so the search below finds the groups as they
    // now stand.
    QTest::qWait(200);
    for (video::DisclosureGroup* group : screen->findChildren<video::DisclosureGroup*>())
        group->setExpanded(true);
    clickNamed(screen, "toggleOnlineVideo");
}

// A finished analysis: the key-frame grid, the timeline and its rows.
void analyseScenes(QWidget* screen)
{
    video::VideoSceneAnalysisViewModel& model = sceneModelOf(screen);
    model.setAnalysisMode(video::VideoSceneAnalysisViewModel::AnalysisMode::traditional);
    model.setUseSmartTwoStage(false);
    // Half a second between samples gives the short clip several points to show.
    model.setTimeInterval(0.5);
    model.selectVideo(QUrl::fromLocalFile(media().cuts()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.videoInfo().has_value(); }, 10000));
    model.analyzeVideo();
    // The wait ends as soon as the model is not analysing, whether it succeeded or not; the
    // assertion after it makes sure that there is a result to look at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isAnalyzing(); }, 60000));
    ASSERT_FALSE(model.sceneChangePoints().isEmpty());
}

// "en-" in a run in English, nothing in Chinese: the screenshots of both
// runs are kept side by side.
QString languageTag()
{
    const QString language = preferences::L10n::current().language();
    return language == u"zh-Hans" ? QString() : language + u'-';
}

// One visit to a screen. openScreen runs seed before the window is built and then after the screen
// is chosen; either may be empty.
struct ScreenCase
{
    // Used in the screenshot's file name and as the test's suffix, so it must be unique in the
    // list and made of letters and digits.
    const char* name;
    SidebarItem item;
    std::function<void()> seed;
    // What the user does on the screen before it is looked at.
    std::function<void(QWidget* screen)> then;
    // Set where every Chinese text of the screen is looked up: the user's
    // own texts that it shows beside those its screens show as they stand.
    std::optional<QStringList> userTexts = std::nullopt;
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the bytes of the struct.
void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.name;
}

// The kinds of widget whose size and place are judged. Check boxes, push buttons and tool buttons
// count as abstract buttons; plain containers are left out, since being partly covered does no
// harm to them.
bool isControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// Builds the text by which a failure names a widget: class, object name, text and accessible name,
// as far as it has them. Long texts are cut at 30 characters to keep the report readable.
QString describe(const QWidget* w)
{
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        text += u" \""_s + w->objectName() + u'"';
    if (auto* label = qobject_cast<const QLabel*>(w))
        text += u" text=\""_s + label->text().left(30) + u'"';
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text += u" text=\""_s + button->text().left(30) + u'"';
    if (!w->accessibleName().isEmpty())
        text += u" name=\""_s + w->accessibleName().left(30) + u'"';
    return text;
}

// Where the widget is cut by an ancestor up to root: sideways by any of
// them, up or down only by those below the first scrolled viewport (a list
// longer than its pane scrolls).
const QWidget* clippingAncestor(const QWidget* w, const QWidget* root)
{
    bool scrolled = false;
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
        // The widget's rectangle in the coordinates of this ancestor, so it can be compared with
        // the ancestor's own rectangle at each step up.
        const QRect r(w->mapTo(a, QPoint()), w->size());
        // One pixel of overlap is forgiven on each side. In a parent 800 wide the last column is
        // 799, so a right edge at 800 passes and one at 801 is reported.
        const QRect inside = a->rect().adjusted(-1, -1, 1, 1);
        // Set before the two checks below, so the viewport itself already permits content that
        // runs past its top or bottom. Sideways the check goes on as before.
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(a->parentWidget()); area && area->viewport() == a)
            scrolled = true;
        if (r.left() < inside.left() || r.right() > inside.right())
            return a;
        if (!scrolled && (r.top() < inside.top() || r.bottom() > inside.bottom()))
            return a;
        // The root is checked like the others before the climb ends; what lies above it is not
        // looked at.
        if (a == root)
            break;
    }
    return nullptr;
}

// What does not fit: horizontal scroll bars shown, controls cut by an
// ancestor or narrower than their own minimum.
QStringList misfits(QWidget* root)
{
    QStringList found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Visibility is asked relative to the root, so a widget inside a hidden parent is passed
        // over. Windows of their own, such as pop-ups, are not laid out inside the root.
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        // A strip that never scrolls down is meant to scroll sideways.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w);
            area && area->horizontalScrollBar()->isVisibleTo(root) &&
            area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            found << u"horizontal scroll bar on "_s + describe(w);
        if (!isControl(w))
            continue;
        if (const QWidget* a = clippingAncestor(w, root)) {
            // Measured again in the coordinates of the ancestor that cuts it, so the report's
            // numbers can be compared with that ancestor's size directly.
            const QRect r(w->mapTo(a, QPoint()), w->size());
            found << describe(w) + u" at "_s + QString::number(r.x()) + u',' + QString::number(r.y()) + u' ' +
                         QString::number(r.width()) + u'x' + QString::number(r.height()) + u" cut by "_s +
                         describe(a) + u" of "_s + QString::number(a->width()) + u'x' +
                         QString::number(a->height());
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            // A wrapping label needs a height that depends on its present width, so it is asked
            // for that width; a one-line label's size hint is enough.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            // Text centred in too little height loses its first and its last lines, which reads
            // worse than a text cut at the end, so it is reported on its own.
            if (label->height() + 1 < needed && (label->alignment() & Qt::AlignVCenter))
                found << describe(w) + u" shows the middle of its text: "_s + QString::number(label->height()) +
                             u" of "_s + QString::number(needed) + u" high"_s;
            // Shortened from the top, it ends between two lines.
            const QFontMetrics metrics(label->font());
            const QRect room(0, 0, 10000, 10000);
            // The height of one more line, found as the difference between two lines and one, so
            // the space above and below the text cancels out. The sample mixes Chinese and Latin
            // letters because their fonts may differ in height.
            const int line = metrics.boundingRect(room, Qt::TextWordWrap, u"国Ag\n国Ag"_s).height() -
                             metrics.boundingRect(room, Qt::TextWordWrap, u"国Ag"_s).height();
            // What is left over after whole lines: with lines of 20 pixels a label 50 high leaves
            // 10. The guard avoids a division by zero.
            const int rest = line > 0 ? label->height() % line : 0;
            // A shortened label may end at a full line. With lines of 20 pixels a rest of 10 means
            // half a line shows and is reported, while a rest of 1 or 19 passes as rounding.
            if (label->wordWrap() && label->height() + 1 < needed && rest > 2 && rest < line - 2)
                found << describe(w) + u" cuts a line: "_s + QString::number(label->height()) + u" high in lines of "_s +
                             QString::number(line);
        }
        // A one-line label shows its whole text (an elided one shows its
        // shortened text whole); other controls get their minimum width.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
            // In rich text the tags would be measured as if they were shown, so such labels are
            // left out. The width compared is that inside the label's margins, with two pixels to
            // spare.
            if (label->textFormat() != Qt::RichText &&
                label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width() + 2)
                found << describe(w) + u" cut: "_s + QString::number(label->contentsRect().width()) +
                             u" wide for "_s + QString::number(label->fontMetrics().horizontalAdvance(label->text()));
            // A one-line label is fully judged by now; the checks for buttons and minimum widths
            // are not meant for it.
            continue;
        }
        // A button shows its icon and text whole, whatever the style's
        // minimum width for buttons says.
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
            // A tool button that shows its icon alone does not draw its text, so the text's width
            // says nothing about it.
            auto* tool = qobject_cast<QToolButton*>(w);
            if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            // Text, icon and a gap of 4: a text of 60 pixels beside an icon of 16 needs 80, so a
            // button 79 wide passes and one 78 wide is reported.
            const int needed = button->fontMetrics().horizontalAdvance(button->text()) +
                               (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
            if (button->width() + 1 < needed)
                found << describe(w) + u" cut: "_s + QString::number(button->width()) + u" wide for "_s +
                             QString::number(needed);
            continue;
        }
        // Fields, combo boxes, spin boxes, buttons without text and wrapping labels get this far.
        const QSize minimum = w->minimumSizeHint();
        // One-line labels have left the loop already, so a label here is one that wraps. It can
        // trade width for height and is not held to a minimum width.
        const bool wraps = qobject_cast<QLabel*>(w) != nullptr;
        // A widget whose horizontal policy is Ignored has told the layout to disregard its width
        // hint, so being narrower is no misfit.
        if (!wraps && minimum.isValid() && w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored &&
            w->width() + 2 < minimum.width())
            found << describe(w) + u" squeezed to "_s + QString::number(w->width()) + u" of "_s +
                         QString::number(minimum.width());
    }
    return found;
}

// The main window at its default size, onboarded, showing the item's screen
// once its records are seeded and the user has done `then` on it.
std::unique_ptr<app::ContentView> openScreen(SidebarItem item, const std::function<void()>& seed,
                                             const std::function<void(QWidget*)>& then)
{
    // Set before the window is built, so that the main window and not the first-run wizard is what
    // the test sees.
    auto& preferences = preferences::UserPreferences::shared();
    preferences.setHasCompletedOnboarding(true);
    if (seed)
        seed();
    // A fatal assertion inside a seed leaves just the seed and not its caller. Asking here stops
    // the test before it opens a screen without its records; the null result fails the caller's
    // assertion.
    if (::testing::Test::HasFatalFailure())
        return nullptr;
    auto view = std::make_unique<app::ContentView>(preferences);
    view->resize(800, 600);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    // Done after the window is on show, so the screen is laid out at the real size of 800 by 600.
    view->selectSidebarItem(item);
    // Stores load and lists fill on later turns of the event loop.
    QTest::qWait(1000);
    if (then) {
        // Gets the screen that is current after the choice. The second wait lets what the user's
        // step set off finish before the caller measures.
        then(view->currentScreen());
        QTest::qWait(1000);
    }
    return view;
}

class ScreensFitTest : public ::testing::TestWithParam<ScreenCase>
{
};

// The screenshot is saved before the checks, so a failure comes with its picture. The records go
// into shared stores and stay there after the window closes, so a later case may find more than
// its own seed.
TEST_P(ScreensFitTest, FitsTheDefaultWindow)
{
    const ScreenCase& c = GetParam();
    const std::unique_ptr<app::ContentView> window = openScreen(c.item, c.seed, c.then);
    ASSERT_TRUE(window);
    app::ContentView& view = *window;
    const QImage shot = view.grab().toImage();
    EXPECT_TRUE(shot.save(test::TestEnv::artifactsDir() + u"/screen-fit-"_s + languageTag() +
                          QString::fromLatin1(c.name) + u".png"_s));
    EXPECT_FALSE(view.sidebar()->horizontalScrollBar()->isVisible()) << "the sidebar scrolls sideways";
    const QStringList problems = misfits(&view);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// A banner that shows takes its own room: what stands above it stays put.
struct BannerCase
{
    const char* name;
    SidebarItem item;
    std::function<void()> seed;
    // The object names of the banners. They are shown one at a time in the same window, each
    // compared with the layout just before it.
    QStringList banners;
    std::function<void(QWidget* screen)> then = {};
};

void PrintTo(const BannerCase& c, std::ostream* os)
{
    *os << c.name;
}

class BannerTest : public ::testing::TestWithParam<BannerCase>
{
};

// The banner is shown directly instead of causing the error it would report, so this tests the
// layout alone and not the reasons for showing it.
TEST_P(BannerTest, ABannerMovesNothingAboveIt)
{
    const BannerCase& c = GetParam();
    const std::unique_ptr<app::ContentView> window = openScreen(c.item, c.seed, c.then);
    ASSERT_TRUE(window);
    app::ContentView& view = *window;
    QWidget* screen = view.currentScreen();
    for (const QString& name : c.banners) {
        SCOPED_TRACE(name.toStdString());
        auto* banner = screen->findChild<QWidget*>(name);
        ASSERT_NE(banner, nullptr);
        // A banner that is already on show has no earlier layout to compare with.
        if (banner->isVisible())
            continue;
        // Where it will stand: its parent's place for it is at or below the
        // controls above it.
        QHash<QWidget*, QPoint> before;
        // Places are kept in the window's coordinates, so a control also counts as moved when one
        // of its parents moves.
        for (QWidget* w : screen->findChildren<QWidget*>())
            if (w->isVisible() && isControl(w))
                before.insert(w, w->mapTo(&view, QPoint()));
        banner->show();
        QTest::qWait(100);
        // Read after the wait, when the layout has given the banner its place.
        const int top = banner->mapTo(&view, QPoint()).y();
        QStringList moved;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QPoint now = it.key()->mapTo(&view, QPoint());
            // A control counts as above when its old lower edge is at or above the banner's top.
            // With the banner at 130, one at y 100 and 30 high must not move, while one at y 110
            // of that height may give way.
            if (it.value().y() + it.key()->height() <= top && now != it.value())
                moved << describe(it.key()) + u" from y="_s + QString::number(it.value().y()) + u" to "_s +
                             QString::number(now.y());
        }
        EXPECT_TRUE(moved.isEmpty()) << moved.join(u'\n').toStdString();
        // Hidden again, with time for the layout to settle, so the next banner starts from the
        // same picture.
        banner->hide();
        QTest::qWait(50);
    }
}

// The first-run wizard's AI step at the wizard's size: every provider's
// tile shows its whole name ("阿里云 DashScope").
TEST(ScreensFitWizard, TheAIStepShowsEveryProviderWhole)
{
    QScrollArea wizard;
    wizard.setWidgetResizable(true);
    // The size is taken from the wizard itself, so a change of its size is tested without touching
    // this line.
    wizard.setFixedSize(settings::OnboardingView::kSize);
    // The scroll area takes ownership of the step in setWidget, so it is not deleted here. The
    // callback is of no interest to this test and does nothing.
    auto* step = new settings::AIConfigurationStep(preferences::UserPreferences::shared(), [](bool) {});
    wizard.setWidget(step);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    QTest::qWait(300);
    EXPECT_TRUE(wizard.grab().toImage().save(test::TestEnv::artifactsDir() + u"/screen-fit-"_s +
                                             languageTag() + u"wizard-ai.png"_s));
    const QList<settings::ServiceOptionButton*> tiles = step->tiles();
    ASSERT_FALSE(tiles.isEmpty());
    for (const settings::ServiceOptionButton* tile : tiles) {
        QFont caption = tile->font();
        // The name is measured at nine tenths of the tile's font size, so 9 points for a tile font
        // of 10.
        caption.setPointSizeF(caption.pointSizeF() * 0.9);
        // Compared separately because a name the tile draws shortened leaves text() whole, so the
        // comparison has to be made with the full name.
        EXPECT_GE(tile->width(), QFontMetrics(caption).horizontalAdvance(tile->text()))
            << tile->text().toStdString() << " is elided";
    }
    const QStringList problems = misfits(&wizard);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// The profile editor at its smallest for a Gemini profile: its long model
// names stay whole, none runs past the sheet's edge.
TEST(ScreensFitProfileEditor, GeminisModelChipsShowWhole)
{
    // Starts without an existing profile; neither callback matters here, as nothing is saved or
    // cancelled.
    ai::AIProfileEditView editor(std::nullopt, [](const ai::AIServiceProfile&) {}, [] {});
    // Chosen before the editor is resized and shown, so the chips measured are those of the Gemini
    // models.
    editor.viewModel().setProtocolType(ai::AIProtocolType::gemini);
    editor.resize(editor.minimumSize());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::qWait(300);
    EXPECT_TRUE(editor.grab().toImage().save(test::TestEnv::artifactsDir() + u"/screen-fit-"_s +
                                             languageTag() + u"gemini-editor.png"_s));
    int chips = 0;
    // Adds one for each visible chip, since a bool counts as 0 or 1. Hidden chips do not help to
    // reach the three expected below.
    for (QPushButton* chip : editor.findChild<QWidget*>(u"modelChips"_s)->findChildren<QPushButton*>())
        chips += chip->isVisible();
    // Without enough chips on show the check for misfits would pass with nothing to measure.
    EXPECT_GE(chips, 3);
    const QStringList problems = misfits(&editor);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// The texts a person reads on a screen: labels, buttons, fields' texts and
// placeholders, list rows, combo boxes' items, tabs' and windows' titles.
QStringList shownTexts(QWidget* root)
{
    QStringList texts;
    // Blank texts are dropped here, so the callers do not see them.
    const auto add = [&texts](const QString& t) {
        if (!t.trimmed().isEmpty())
            texts << t;
    };
    // The search covers the widgets below the root, not the root itself, which is why its window
    // title is added at the end. The kinds are tried in turn and a widget gives the text of the
    // first that fits.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            add(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text());
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            add(edit->placeholderText());
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                add(combo->itemText(i));
        else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
            for (int row = 0; row < std::min(view->model()->rowCount(), 50); ++row)
                add(view->model()->index(row, 0).data(Qt::DisplayRole).toString());
        // Taken for every visible widget whatever its kind, so a forgotten lookup in a tooltip is
        // found as well.
        add(w->toolTip());
    }
    add(root->windowTitle());
    return texts;
}

bool hasChinese(const QString& text)
{
    // One Chinese character anywhere in the text is enough. Chinese punctuation alone does not
    // count.
    static const QRegularExpression han(QStringLiteral(R"(\p{Han})"));
    return han.match(text).hasMatch();
}

// What the video screens show in Chinese in every language: the names of
// the transcript languages, the analysis and interval modes with their
// descriptions, the presets, values in seconds and frames, and the
// detector's description of a change, alone or inside a looked-up text
// ("Click to jump to 3.0秒").
bool shownAsGiven(const QString& text)
{
    // Compared with the whole text, so one of these names inside a longer sentence does not excuse
    // the sentence.
    static const QSet<QString> names = {u"自动检测"_s,
                                        u"中文"_s,
                                        u"英文"_s,
                                        u"粤语"_s,
                                        u"日文"_s,
                                        u"韩文"_s,
                                        u"无语音"_s,
                                        u"传统方法"_s,
                                        u"AI智能分析"_s,
                                        u"混合模式"_s,
                                        u"基于像素差异的快速分析"_s,
                                        u"AI理解语义变化，更智能"_s,
                                        u"传统方法+AI优化"_s,
                                        u"时间间隔"_s,
                                        u"帧数间隔"_s};
    // The first form takes away a number with its unit; the second takes a whole description that
    // starts with its time. "Click to jump to 3.0秒" leaves no Chinese and passes, while a text
    // with other Chinese words beside the number does not.
    static const QRegularExpression value(u"[\\d.]+(秒|帧)|^第[\\d.]+秒：.*$"_s);
    QString rest = text;
    rest.remove(value);
    return names.contains(text) || !hasChinese(rest);
}

// A text shown in Chinese in the English interface that is one of the
// English table's keys: a lookup the screen forgot, or a key shown as is.
// Texts the program gives in Chinese alone (the sidebar's titles, colour
// names, the microphone's status words) are no keys and pass, as do the
// user's own records.
QStringList untranslated(QWidget* root)
{
    // A table of its own for English, asked for its keys. It does not depend on the language the
    // interface is running in.
    const preferences::L10n english(u"en"_s);
    // Shown as they stand in every language: the sidebar's and the settings
    // tabs' titles.
    QSet<QString> asTheyStand;
    for (const SidebarItem item : app::kAllSidebarItems)
        asTheyStand.insert(app::rawValue(item));
    for (const settings::SettingsTab tab : settings::allSettingsTabs)
        asTheyStand.insert(settings::rawValue(tab).toString());
    // The name the to-do store gives each quadrant's first board: a record.
    asTheyStand.insert(todo::defaultGroupName());
    QStringList found;
    for (const QString& text : shownTexts(root)) {
        if (!hasChinese(text) || asTheyStand.contains(text) || shownAsGiven(text))
            continue;
        // A label's text may carry markup while the table's key does not: "<b>设置</b>" is looked up
        // as "设置".
        QString plain = text;
        plain.remove(QRegularExpression(u"<[^>]*>"_s));
        // Chinese text that is no key of the table is let through here; notLookedUp is the
        // stricter check for the screens that can pass it.
        if (english.contains(plain) || english.contains(plain.trimmed()))
            found << plain;
    }
    found.removeDuplicates();
    return found;
}

// A Chinese text on a screen whose texts are all looked up, other than the
// user's own and those shown as given.
QStringList notLookedUp(QWidget* screen, const QStringList& userTexts)
{
    // Stricter than untranslated: Chinese text is reported whether or not the table has it as a
    // key. The user's texts are compared whole, so a file name shown inside a longer Chinese
    // sentence does not excuse that sentence.
    QStringList found;
    for (const QString& text : shownTexts(screen))
        if (hasChinese(text) && !shownAsGiven(text) && !userTexts.contains(text))
            found << text;
    found.removeDuplicates();
    return found;
}

// The English interface, in the run with TARNO_TEST_INTERFACE_LANGUAGE=en.
class EnglishScreensTest : public ::testing::TestWithParam<ScreenCase>
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running, so in a Chinese run no window is
        // opened for this suite.
        if (preferences::L10n::current().language() != u"en")
            GTEST_SKIP() << "run with TARNO_TEST_INTERFACE_LANGUAGE=en";
    }
};

TEST_P(EnglishScreensTest, ShowsNoTableTextInChinese)
{
    const ScreenCase& c = GetParam();
    const std::unique_ptr<app::ContentView> window = openScreen(c.item, c.seed, c.then);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->grab().toImage().save(test::TestEnv::artifactsDir() + u"/screen-en-"_s +
                                              QString::fromLatin1(c.name) + u".png"_s));
    // This check covers the whole window, sidebar included. The stricter one below is limited to
    // the current screen, because the sidebar's titles stay Chinese in every language.
    QStringList found = untranslated(window.get());
    // An unset value skips the stricter check; an empty list runs it with no exceptions. The two
    // are not the same, so QStringList() in a case is a deliberate demand.
    if (c.userTexts)
        found += notLookedUp(window->currentScreen(), *c.userTexts);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// Uses the parameterised fixture for its language check alone and runs once, so it has no
// parameter and must not call GetParam().
TEST_F(EnglishScreensTest, SettingsTabsShowNoTableTextInChinese)
{
    const std::unique_ptr<app::ContentView> window = openScreen(SidebarItem::voiceInput, {}, {});
    ASSERT_TRUE(window);
    window->showSettings();
    QDialog* sheet = nullptr;
    // showSettings() hands back no dialog, so the sheet is looked for among the application's
    // windows by the SettingsView inside it, for up to three seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->findChild<settings::SettingsView*>())
                    sheet = d;
            return sheet != nullptr;
        },
        3000));
    // Brought to the main window's default size, so the pictures of the tabs are alike.
    sheet->resize(800, 600);
    auto* view = sheet->findChild<settings::SettingsView*>();
    for (const settings::SettingsTab tab : settings::allSettingsTabs) {
        const QString name = settings::rawValue(tab).toString();
        SCOPED_TRACE(name.toStdString());
        // The tabs are changed by a click, as a user would, and the wait after it gives the new
        // page time to appear before it is read.
        view->tabBar()->item(tab)->click();
        QTest::qWait(400);
        EXPECT_TRUE(sheet->grab().toImage().save(test::TestEnv::artifactsDir() + u"/settings-en-"_s + name +
                                                 u".png"_s));
        // Reads the whole sheet, so texts around the pages are checked again with each tab; the
        // trace names the tab that was open.
        const QStringList found = untranslated(sheet);
        EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    }
    sheet->close();
}

INSTANTIATE_TEST_SUITE_P(
    Banners, BannerTest,
    ::testing::Values(BannerCase{"todo", SidebarItem::aiTodo, seedTodos, {u"todoBanner0"_s, u"todoBanner3"_s}},
                      BannerCase{"expense", SidebarItem::expense, {}, {u"expenseError"_s, u"expenseSuccess"_s}},
                      BannerCase{"chat", SidebarItem::aiChat, {}, {u"errorLine"_s},
                                 [](QWidget* s) { clickFirst(s, "tarno::chat::ChatSessionRow"); }},
                      BannerCase{"intel", SidebarItem::intel, {}, {u"intelError"_s}},
                      BannerCase{"scenes", SidebarItem::videoSceneAnalysis, {}, {u"sceneAnalysisError"_s}},
                      BannerCase{"mail", SidebarItem::email, {}, {u"mailErrorBar"_s}}),
    [](const ::testing::TestParamInfo<BannerCase>& info) { return std::string(info.param.name); });

// One list for both suites. The mailReading case has no seed: it selects from messages already in
// the shared store, which the mail case before it puts there, so keep the two in this order. An
// empty QStringList as last value asks for the strict check of Chinese texts.
const auto screenCases = ::testing::Values(
    ScreenCase{"voice", SidebarItem::voiceInput, seedVoice},
    ScreenCase{"todo", SidebarItem::aiTodo, seedTodos}, ScreenCase{"diary", SidebarItem::diary, seedDiary},
    ScreenCase{"expense", SidebarItem::expense, seedExpenses},
    ScreenCase{"meeting", SidebarItem::meetingRecord, seedMeetings},
    ScreenCase{"live", SidebarItem::liveTranscription, seedMeetings},
    ScreenCase{"video", SidebarItem::videoProcessing, {}, {}, QStringList()},
    ScreenCase{"videoBatch",
               SidebarItem::videoProcessing,
               {},
               dropThreeVideos,
               QStringList{u"会议录像.mp4"_s, u"产品演示-final-v2.mp4"_s}},
    ScreenCase{"videoSingle", SidebarItem::videoProcessing, {}, selectOneVideo, QStringList()},
    ScreenCase{"videoResult", SidebarItem::videoProcessing, {}, processOneVideo, QStringList()},
    ScreenCase{"scenes", SidebarItem::videoSceneAnalysis, {}, {}, QStringList()},
    ScreenCase{"scenesParameters", SidebarItem::videoSceneAnalysis, {}, openSceneParameters, QStringList()},
    ScreenCase{"scenesResult", SidebarItem::videoSceneAnalysis, {}, analyseScenes, QStringList()},
    ScreenCase{"chat", SidebarItem::aiChat, seedChat,
               [](QWidget* s) { clickFirst(s, "tarno::chat::ChatSessionRow"); }},
    ScreenCase{"chatParameters", SidebarItem::aiChat, seedChat,
               [](QWidget* s) {
                   clickFirst(s, "tarno::chat::ChatSessionRow");
                   // The button belongs to an open conversation, so the screen gets a moment after
                   // the first click before it is looked for.
                   QTest::qWait(300);
                   clickNamed(s, "parameterButton");
               }},
    ScreenCase{"expenseChart", SidebarItem::expense, seedExpenses,
               [](QWidget* s) { clickNamed(s, "expenseMode_chart"); }},
    ScreenCase{"mail", SidebarItem::email, seedMail},
    ScreenCase{"mailReading", SidebarItem::email, {}, selectFirstMessage},
    ScreenCase{"intel", SidebarItem::intel, seedIntel});
const auto screenCaseName = [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); };

// The layout is checked in whichever language the run has, since English texts are often longer;
// the suite below skips itself unless that language is English.
INSTANTIATE_TEST_SUITE_P(Screens, ScreensFitTest, screenCases, screenCaseName);
INSTANTIATE_TEST_SUITE_P(Screens, EnglishScreensTest, screenCases, screenCaseName);

} // namespace
