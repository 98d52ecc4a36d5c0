/*
 * Checks how chat sessions and their messages are kept in memory, saved as two JSON records and
 * loaded again. A typical test makes a manager over a store in a temporary directory, waits for
 * its load, changes something, lets the delayed save finish and then reads the record files
 * directly. Saves reach the disk after a pause in the changes, through flush(), or when the
 * manager is destroyed, and the tests cover each way. The fixture's clock stands still until a
 * test moves it, so time stamps can be compared exactly. Later tests seed damaged records or make
 * changes while the load is still running.
 */
#include "chat/ChatManager.h"

#include "LogCapture.h"
#include "RecordFiles.h"
#include "TestPrinters.h"
#include "platform/AtomicFileWriter.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace tarno;
using namespace tarno::chat;
using tarno::test::RecordFiles;

namespace {

// These keys name the record files and are also what the stored signal reports for each write.
const QString kSessions = QStringLiteral("chatSessions");
const QString kMessages = QStringLiteral("chatMessages");

class ChatManagerTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the store goes before the directory that holds
    // its file.
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    // The manager asks for the time through a lambda that reads this member, so assigning to it
    // moves the manager's clock at once.
    QDateTime clockNow{QDate(2024, 3, 2), QTime(9, 5)};
    test::LogCapture logs;

    // The short factor keeps the save delay from being waited out at its real length. It is static
    // state shared by the whole process, so TearDown puts it back for later tests.
    void SetUp() override { platform::TimeScale::setFactor(0.01); }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    // Loading ends only after the event loop has run. With false the manager is returned while
    // still loading, for tests of changes made in that time. Its clock reads this fixture, so it
    // must not outlive the test.
    std::unique_ptr<ChatManager> makeManager(bool waitForLoad = true)
    {
        auto manager = std::make_unique<ChatManager>(store, [this] { return clockNow; });
        if (waitForLoad) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return manager->isLoaded(); }, 5000));
        }
        return manager;
    }

    static bool settle(ChatManager& manager)
    {
        // Runs the event loop until no save is outstanding, and returns false after 5 s. Without
        // this, a read from disk could see the state before the last change.
        return QTest::qWaitFor([&] { return !manager.isSavePending(); }, 5000);
    }

    QJsonDocument stored(const QString& key) const
    {
        // Reads the record from disk, not from the manager. A missing or broken record gives a
        // null document, whose array() and object() are empty.
        return QJsonDocument::fromJson(RecordFiles::read(store, key).value_or(QByteArray()));
    }
    std::optional<QByteArray> keptAside(const QString& key) const
    {
        // Gives nullopt when no unreadable original was put aside for this key.
        return RecordFiles::readUnreadable(store, key);
    }

    static ChatMessage message(const QUuid& session, ChatMessageRole role, const QString& text)
    {
        // Only builds the message; it belongs to no list until a test passes it to addMessage.
        return ChatMessage::make(session, role, text, ChatMessageContentType::text);
    }
};

TEST_F(ChatManagerTest, SessionsKeepTheirLimitAndOrder)
{
    auto manager = makeManager();
    const ChatSession oldest = manager->createSession(QStringLiteral("first"), QStringLiteral("m"));
    manager->addMessage(message(oldest.id, ChatMessageRole::user, QStringLiteral("hi")));
    // Starting at 1, the loop adds 999 sessions to the one above, which fills the limit of 1000
    // exactly. New sessions go to the front, so the first one made ends up last.
    for (int i = 1; i < ChatManager::maxSessions; ++i)
        manager->createSession(QString::number(i), QStringLiteral("m"));
    ASSERT_EQ(manager->sessions().size(), 1000);
    EXPECT_EQ(manager->sessions().last().id, oldest.id);

    manager->addMessage(message(oldest.id, ChatMessageRole::user, QStringLiteral("again")));
    EXPECT_EQ(manager->sessions().last().id, oldest.id) << "a new message does not move its session";

    // Session 1001 pushes out the one at the end, although that one received the latest message:
    // age by creation decides, not activity.
    const ChatSession newest = manager->createSession(std::nullopt, QStringLiteral("m"));
    EXPECT_EQ(manager->sessions().size(), 1000);
    EXPECT_EQ(manager->sessions().first().id, newest.id);
    EXPECT_FALSE(manager->session(oldest.id));
    EXPECT_FALSE(manager->messages().contains(oldest.id)) << "its messages go with it";
    // A new session has an entry in the map from the start. messagesOf alone could not show this,
    // as it only proves that there are no messages.
    EXPECT_TRUE(manager->messages().contains(newest.id));
    EXPECT_TRUE(manager->messagesOf(newest.id).isEmpty());
}

TEST_F(ChatManagerTest, TitlesDefaultOnlyWhenAbsent)
{
    auto manager = makeManager();
    EXPECT_EQ(manager->createSession(std::nullopt, QStringLiteral("m")).title, u"新对话 2024-03-02 09:05");
    // An empty string is a title that was given, so it stays empty. Only nullopt asks for the
    // default, which is built from the clock's date and time.
    EXPECT_EQ(manager->createSession(QString(), QStringLiteral("m")).title, u"");
    const ChatSession s = manager->createSession(QStringLiteral("x"), QStringLiteral("qwen-max"));
    EXPECT_EQ(s.model, u"qwen-max");
    EXPECT_EQ(s.createdAt, clockNow);
    EXPECT_EQ(s.messageCount, 0);
}

TEST_F(ChatManagerTest, MessagesKeepTheSessionsBookkeeping)
{
    auto manager = makeManager();
    const ChatSession s = manager->createSession(QStringLiteral("t"), QStringLiteral("m"));
    // 10 + 50 = 60 characters. The preview's first 50 are therefore the ten "a" and forty of the
    // "字", which shows that characters are counted and not UTF-8 bytes.
    const QString sixty = QString(10, u'a') + QString(50, u'字');

    // The steps run in order on one session and build on each other: each row gives the state
    // after its message, so the system row expects the preview left by the row before it.
    const struct
    {
        const char* name;
        ChatMessageRole role;
        QString text;
        qint64 count;
        // nullopt means that no preview is left, as after a message without text. The emoji row
        // has 49 letters and then a thumb with a skin tone, two code points in four UTF-16 units.
        // Counted as one character it is the 50th and stays whole, while the "z" is cut.
        std::optional<QString> preview;
    } steps[] = {
        {"user text of 60 characters", ChatMessageRole::user, sixty, 1, sixty.left(50)},
        {"system text leaves the preview", ChatMessageRole::system, QStringLiteral("sys"), 2, sixty.left(50)},
        {"assistant text", ChatMessageRole::assistant, QStringLiteral("答"), 3, QStringLiteral("答")},
        {"no text clears it", ChatMessageRole::user, QString(), 4, std::nullopt},
        {"emoji count as one character", ChatMessageRole::user,
         QString(49, u'x') + QStringLiteral("👍🏽z"), 5, QString(49, u'x') + QStringLiteral("👍🏽")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Moving the clock before each message makes the stamp differ from the last one, so the
        // check on updatedAt proves that this very message set it, the system one included.
        clockNow = clockNow.addSecs(60);
        manager->addMessage(message(s.id, step.role, step.text));
        const auto now = manager->session(s.id);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->messageCount, step.count);
        EXPECT_EQ(now->lastMessagePreview, step.preview);
        EXPECT_EQ(now->updatedAt, clockNow);
    }
}

TEST_F(ChatManagerTest, MessageListsKeepTheirNewestThousand)
{
    auto manager = makeManager();
    const ChatSession s = manager->createSession(QStringLiteral("t"), QStringLiteral("m"));
    // The bound is inclusive, so 1001 messages go in, "0" to "1000". The oldest, "0", drops out.
    for (int i = 0; i <= ChatManager::maxMessagesPerSession; ++i)
        manager->addMessage(message(s.id, ChatMessageRole::user, QString::number(i)));
    const QList<ChatMessage> list = manager->messagesOf(s.id);
    ASSERT_EQ(list.size(), 1000);
    EXPECT_EQ(list.first().content, u"1");
    EXPECT_EQ(list.last().content, u"1000");
    // The count follows the list as it was trimmed: 1000, not the 1001 that were added.
    EXPECT_EQ(manager->session(s.id)->messageCount, 1000);

    // A list for a session the store does not know is kept as it is.
    const QUuid stray = QUuid::createUuid();
    manager->addMessage(message(stray, ChatMessageRole::user, QStringLiteral("x")));
    EXPECT_EQ(manager->messagesOf(stray).size(), 1);
}

TEST_F(ChatManagerTest, UpdatesOfUnknownRecordsChangeAndSaveNothing)
{
    auto manager = makeManager();
    const ChatSession s = manager->createSession(QStringLiteral("t"), QStringLiteral("m"));
    // Creating the session has itself scheduled a save. It must be done first, or the check for no
    // pending save below would see that one.
    ASSERT_TRUE(settle(*manager));
    const QList<ChatSession> before = manager->sessions();

    // The copy differs from a stored session in its id alone, so the id must be what decides that
    // it is unknown.
    ChatSession unknown = s;
    unknown.id = QUuid::createUuid();
    manager->updateSessionModel(unknown);
    manager->updateSessionTitle(unknown.id, QStringLiteral("x"));
    manager->updateSessionSummary(unknown.id, QStringLiteral("x"));
    // Two ways to be unknown: a message missing from a list that exists, and a message whose
    // session has no list at all.
    manager->updateMessage(message(s.id, ChatMessageRole::user, QStringLiteral("never added")));
    manager->updateMessage(message(unknown.id, ChatMessageRole::user, QStringLiteral("no list")));
    EXPECT_FALSE(manager->isSavePending());
    EXPECT_EQ(manager->sessions(), before);

    manager->deleteSession(unknown.id);
    EXPECT_TRUE(manager->isSavePending()) << "deleting schedules a save even when nothing was there";
}

TEST_F(ChatManagerTest, UpdatesStampTheirRecords)
{
    auto manager = makeManager();
    const ChatSession s = manager->createSession(QStringLiteral("t"), QStringLiteral("m"));
    ChatMessage m = message(s.id, ChatMessageRole::assistant, QStringLiteral("a"));
    manager->addMessage(m);
    // Taken after the message was added, so it already holds the new count and the preview "a".
    const ChatSession afterAdd = *manager->session(s.id);

    clockNow = clockNow.addSecs(30);
    m.content = QStringLiteral("b");
    manager->updateMessage(m);
    EXPECT_EQ(manager->messagesOf(s.id).first().content, u"b");
    EXPECT_EQ(manager->messagesOf(s.id).first().updatedAt, clockNow);
    // The whole record is compared, so the count, the time stamp and the preview all stay. The
    // preview still reads "a" although the message now says "b".
    EXPECT_EQ(*manager->session(s.id), afterAdd) << "the session record is not touched";

    clockNow = clockNow.addSecs(30);
    manager->updateSessionTitle(s.id, QStringLiteral("新标题"));
    manager->updateSessionSummary(s.id, QStringLiteral("总结"));
    // This is a copy: changing its model below does nothing to the manager until it is handed to
    // updateSessionModel.
    ChatSession changed = *manager->session(s.id);
    EXPECT_EQ(changed.title, u"新标题");
    EXPECT_EQ(changed.summary, u"总结");
    EXPECT_EQ(changed.updatedAt, clockNow);

    changed.model = QStringLiteral("qwen-max");
    // The clock moves again so that the stamp from the title and summary cannot pass for the one
    // expected from the model change.
    clockNow = clockNow.addSecs(30);
    manager->updateSessionModel(changed);
    EXPECT_EQ(manager->session(s.id)->model, u"qwen-max");
    EXPECT_EQ(manager->session(s.id)->updatedAt, clockNow);
}

TEST_F(ChatManagerTest, ABurstOfChangesIsWrittenOnceAfterTheLast)
{
    // A 1 s debounce and changes 100 ms apart: a slow turn of the event loop
    // cannot end the debounce inside the burst, and a debounce that did not
    // restart would write 800 ms after the last change.
    platform::TimeScale::setFactor(0.5);
    const qint64 debounce = platform::TimeScale::scaled(2000);
    const qint64 gap = debounce / 10;
    auto manager = makeManager();
    // The signal comes once for each record written, so one complete save shows up as two entries.
    QSignalSpy writes(manager.get(), &ChatManager::stored);
    QElapsedTimer clock;
    clock.start();
    // Times are measured from the start of the burst and not from the last call, so a slow step
    // does not push the later ones back.
    const auto waitUntil = [&clock](qint64 ms) {
        return QTest::qWaitFor([&] { return clock.elapsed() >= ms; }, 5000);
    };
    const ChatSession s = manager->createSession(QStringLiteral("t"), QStringLiteral("m"));
    ASSERT_TRUE(waitUntil(gap));
    manager->addMessage(message(s.id, ChatMessageRole::user, QStringLiteral("1")));
    ASSERT_TRUE(waitUntil(2 * gap));
    manager->updateSessionTitle(s.id, QStringLiteral("2"));
    // The changes fall at about 0, 100 and 200 ms. Counted from the last, the write is due at
    // about 1200 ms; counted from the first, it would come at 1000.
    const qint64 lastChange = clock.elapsed();
    EXPECT_EQ(writes.count(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.count() >= 2; }, 5000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(clock.elapsed() - lastChange, debounce * 95 / 100 - 5);
    // Waiting until nothing is pending lets a surplus write show up in the list of keys below.
    ASSERT_TRUE(settle(*manager));
    QStringList keys;
    for (const auto& args : writes)
        keys.append(args.at(0).toString());
    keys.sort();
    EXPECT_EQ(keys, (QStringList{kMessages, kSessions})) << "one write of each key";
    EXPECT_EQ(stored(kSessions).array().first().toObject().value(QStringLiteral("title")).toString(), u"2");
    // Records live in files of their own, so the settings store must not hold the key as well.
    EXPECT_FALSE(store.contains(kSessions)) << "not in the settings";
}

TEST_F(ChatManagerTest, StoredValuesHaveTheirJsonForm)
{
    auto manager = makeManager();
    const ChatSession older = manager->createSession(QStringLiteral("older"), QStringLiteral("m"));
    const ChatSession newer = manager->createSession(QStringLiteral("newer"), QStringLiteral("m"));
    manager->addMessage(message(older.id, ChatMessageRole::user, QStringLiteral("a")));
    manager->addMessage(message(older.id, ChatMessageRole::assistant, QStringLiteral("b")));
    ASSERT_TRUE(settle(*manager));

    const QJsonArray sessions = stored(kSessions).array();
    ASSERT_EQ(sessions.size(), 2);
    // Ids are stored in upper case and without braces, and the newest session comes first in the
    // array.
    EXPECT_EQ(sessions.at(0).toObject().value(QStringLiteral("id")).toString(),
              newer.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(sessions.at(1).toObject().value(QStringLiteral("messageCount")).toInteger(), 2);

    const QJsonDocument messages = stored(kMessages);
    ASSERT_TRUE(messages.isObject());
    const QJsonObject map = messages.object();
    QStringList expectedKeys{older.id.toString(QUuid::WithoutBraces).toUpper(),
                             newer.id.toString(QUuid::WithoutBraces).toUpper()};
    // QJsonObject returns its keys sorted, and the ids are random, so the expected list has to be
    // sorted too.
    expectedKeys.sort();
    EXPECT_EQ(map.keys(), expectedKeys) << "one member per session, named by its upper-case id";
    // A session without messages is still written, as an empty array and not as a missing member.
    EXPECT_EQ(map.value(newer.id.toString(QUuid::WithoutBraces).toUpper()).toArray(), QJsonArray());
    const QJsonArray list = map.value(older.id.toString(QUuid::WithoutBraces).toUpper()).toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toObject().value(QStringLiteral("content")).toString(), u"a");

    // What one store wrote, the next reads back whole.
    const QList<ChatSession> savedSessions = manager->sessions();
    const ChatManager::MessageMap savedMessages = manager->messages();
    manager.reset();
    auto again = makeManager();
    EXPECT_EQ(again->sessions(), savedSessions);
    EXPECT_EQ(again->messages(), savedMessages);
}

TEST_F(ChatManagerTest, ChangesOfTheLastSecondsAreWrittenAtTheEnd)
{
    // At full length the save delay cannot run out within this short test, so a file that appears
    // can only come from the destructor.
    platform::TimeScale::setFactor(1.0);
    auto manager = makeManager();
    const ChatSession s = manager->createSession(QStringLiteral("t"), QStringLiteral("m"));
    // Nothing is on disk yet, which makes the reset below the step under test.
    EXPECT_FALSE(RecordFiles::read(store, kSessions));
    manager.reset();
    EXPECT_EQ(stored(kSessions).array().size(), 1);
    EXPECT_TRUE(stored(kMessages).object().contains(s.id.toString(QUuid::WithoutBraces).toUpper()));
}

TEST_F(ChatManagerTest, AnOlderSnapshotNeverOverwritesANewerOne)
{
    auto manager = makeManager();
    manager->createSession(QStringLiteral("first"), QStringLiteral("m"));
    // This save takes its snapshot while there is one session. If it were written after the flush,
    // the file would go back from two sessions to one.
    manager->save(); // encoded by the writer, written later
    manager->createSession(QStringLiteral("second"), QStringLiteral("m"));
    manager->flush(); // written now
    EXPECT_FALSE(manager->isSavePending());
    // The file is opened straight after flush(), with no turn of the event loop in between, so
    // flush() itself must have finished the write.
    QFile file(RecordFiles::path(store, kSessions));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "on disk when flush() returns";
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array().size(), 2);
    // Gives the earlier save time to finish; the count is then read again to show that it did not
    // replace the newer file.
    ASSERT_TRUE(settle(*manager));
    EXPECT_EQ(stored(kSessions).array().size(), 2);
}

TEST_F(ChatManagerTest, AMessageAddedAsASaveStartsCopiesNoOtherSessionAndMissesTheSnapshot)
{
    auto manager = makeManager();
    const ChatSession a = manager->createSession(QStringLiteral("a"), QStringLiteral("m"));
    const ChatSession b = manager->createSession(QStringLiteral("b"), QStringLiteral("m"));
    manager->addMessage(message(a.id, ChatMessageRole::user, QStringLiteral("a1")));
    manager->addMessage(message(b.id, ChatMessageRole::user, QStringLiteral("b1")));
    // Puts "a1" and "b1" on disk and leaves no snapshot behind, so the sharing seen below comes
    // from the next save alone.
    manager->flush();

    // The messages file's writer is busy until the gate opens, so the save's
    // snapshot is still held, not yet copied out, when the message comes.
    const auto writer =
        platform::AtomicFileWriter::forPath(RecordFiles::path(store, kMessages), QStringLiteral("test"));
    std::promise<void> busy;
    std::promise<void> gate;
    // The future is turned into a shared one because a plain future can only be moved, which would
    // make the lambda impossible to copy. The job hands back no bytes.
    writer->submit([&busy, opened = gate.get_future().share()] {
        busy.set_value();
        opened.wait();
        return std::optional<QByteArray>();
    });
    // Waits until the job is really running. From then on, the manager's save of this file has to
    // queue behind it.
    busy.get_future().wait();
    manager->save();
    // isDetached() is true when nobody else shares the container's data. The map is the manager's
    // own here, while the lists inside it are still shared with the snapshot.
    EXPECT_TRUE(manager->messages().isDetached())
        << "the snapshot shares the session lists, not the map: adding a message copies no other session";
    // constFind is used because a non-const lookup could detach the data and so change the very
    // thing being measured.
    EXPECT_FALSE(manager->messages().constFind(b.id)->isDetached()) << "the snapshot holds b's list";
    manager->addMessage(message(a.id, ChatMessageRole::user, QStringLiteral("a2")));
    EXPECT_TRUE(manager->messages().isDetached());
    EXPECT_FALSE(manager->messages().constFind(b.id)->isDetached()) << "b's list was not copied";
    // Opening the gate lets the queued save run; wait() returns before the file is read, so the
    // contents are those of the snapshot.
    gate.set_value();
    ASSERT_TRUE(writer->wait());

    const auto contents = [this](const QUuid& id) {
        QStringList texts;
        const QJsonArray list =
            stored(kMessages).object().value(id.toString(QUuid::WithoutBraces).toUpper()).toArray();
        for (const QJsonValue& m : list)
            texts.append(m.toObject().value(QStringLiteral("content")).toString());
        return texts;
    };
    EXPECT_EQ(contents(a.id), QStringList{QStringLiteral("a1")}) << "the snapshot is the list as it was saved";
    EXPECT_EQ(contents(b.id), QStringList{QStringLiteral("b1")});
    // The message "a2" came too late for the snapshot but is still a change to be saved, and this
    // writes it.
    manager->flush();
    EXPECT_EQ(contents(a.id), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
    EXPECT_EQ(contents(b.id), QStringList{QStringLiteral("b1")});
}

TEST_F(ChatManagerTest, OneBadRecordIsKeptAsideAndTheOthersLoad)
{
    const QString good = QStringLiteral("6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B");
    const QString other = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    // The second session has no messageCount. That one missing member makes its record unreadable,
    // while the first has all it needs.
    const QByteArray sessions =
        QStringLiteral(
            R"([{"id":"%1","title":"good","model":"m","createdAt":0,"updatedAt":0,"messageCount":2},)"
            R"({"id":"%2","title":"no count","model":"m","createdAt":0,"updatedAt":0}])")
            .arg(good, other)
            .toUtf8();
    // A template for a complete message. Filled in with the role "tool" below, it makes a record
    // that does not load.
    const QString okMessage =
        QStringLiteral(R"({"id":"%1","sessionId":"%2","role":"%3","content":"%4","contentType":"text",)"
                       R"("attachments":[],"createdAt":0,"updatedAt":0,"isSending":false})");
    // The map holds a list with one readable and one unreadable message, a key that is no UUID,
    // the first id again in lower case with an empty list, and a list for the session that fails
    // to load. The lower-case key names the same id, yet its empty list must not replace the
    // message already read.
    const QByteArray messages = (QStringLiteral("{\"") + good + QStringLiteral("\":[") +
                                 okMessage.arg(QUuid::createUuid().toString(QUuid::WithoutBraces), good,
                                               QStringLiteral("user"), QStringLiteral("kept")) +
                                 QStringLiteral(",") +
                                 okMessage.arg(QUuid::createUuid().toString(QUuid::WithoutBraces), good,
                                               QStringLiteral("tool"), QStringLiteral("bad")) +
                                 QStringLiteral("],\"not-a-uuid\":[],\"") + good.toLower() +
                                 QStringLiteral("\":[],\"") + other + QStringLiteral("\":[]}"))
                                    .toUtf8();
    // The records are written before the manager exists, because it reads them when it starts.
    RecordFiles::write(store, kSessions, sessions);
    RecordFiles::write(store, kMessages, messages);

    auto manager = makeManager();
    ASSERT_EQ(manager->sessions().size(), 1);
    EXPECT_EQ(manager->sessions().first().title, u"good");
    ASSERT_EQ(manager->messagesOf(QUuid::fromString(good)).size(), 1);
    EXPECT_EQ(manager->messagesOf(QUuid::fromString(good)).first().content, u"kept");
    EXPECT_TRUE(manager->messages().contains(QUuid::fromString(other)))
        << "a list whose session did not load stays";
    // The copy is the complete original, byte for byte, and not just the record that failed.
    EXPECT_EQ(keptAside(kSessions), sessions);
    EXPECT_EQ(keptAside(kMessages), messages);
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [ChatManager] 存储的 chatSessions 1 "
                                             "条记录无法读取，原值已保存到 chatSessions.unreadable.json")));

    // The next save writes what loaded; the copies aside stay as they were.
    manager->createSession(QStringLiteral("new"), QStringLiteral("m"));
    ASSERT_TRUE(settle(*manager));
    // One session that loaded and one new one make two. The unreadable one is gone from the record
    // and lives on only in the copy aside.
    EXPECT_EQ(stored(kSessions).array().size(), 2);
    EXPECT_EQ(keptAside(kSessions), sessions);
    EXPECT_EQ(keptAside(kMessages), messages);
}

TEST_F(ChatManagerTest, UnreadableValuesGiveEmptyCollectionsButAreKept)
{
    const struct
    {
        const char* name;
        std::function<void()> seed;
        // These say whether a copy aside is expected for each key. A record that is simply absent
        // is empty and not unreadable, so it leaves no copy.
        bool sessionsKept;
        bool messagesKept;
    } cases[] = {
        {"syntax error", [&] { RecordFiles::write(store, kSessions, "[{\"id\":"); }, true, false},
        {"messages as an array", [&] { RecordFiles::write(store, kMessages, "[]"); }, false, true},
        {"older text instead of data", [&] { store.setString(kSessions, QStringLiteral("[]")); }, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, so a copy left by the one before would be taken for this
        // one's. Only the record files are removed, not a value put into the settings with
        // setString; the case that does so comes last.
        for (const QString& key : {kSessions, kMessages}) {
            QFile::remove(RecordFiles::path(store, key));
            QFile::remove(RecordFiles::unreadablePath(store, key));
        }
        c.seed();
        auto manager = makeManager();
        EXPECT_TRUE(manager->sessions().isEmpty());
        EXPECT_TRUE(manager->messages().isEmpty());
        EXPECT_EQ(keptAside(kSessions).has_value(), c.sessionsKept);
        EXPECT_EQ(keptAside(kMessages).has_value(), c.messagesKept);
    }
}

TEST_F(ChatManagerTest, ChangesMadeWhileLoadingJoinTheStoredRecords)
{
    {
        // Leaving the scope destroys this manager, which writes its records for the next one to
        // load.
        auto first = makeManager();
        const ChatSession kept = first->createSession(QStringLiteral("kept"), QStringLiteral("m"));
        first->createSession(QStringLiteral("deleted"), QStringLiteral("m"));
        first->addMessage(message(kept.id, ChatMessageRole::user, QStringLiteral("old")));
    }
    const QJsonArray before = stored(kSessions).array();
    ASSERT_EQ(before.size(), 2);
    // The newest session is first, so index 0 is the one titled "deleted" and index 1 the one
    // titled "kept".
    const QUuid deleted = QUuid::fromString(before.at(0).toObject().value(QStringLiteral("id")).toString());
    const QUuid kept = QUuid::fromString(before.at(1).toObject().value(QStringLiteral("id")).toString());

    auto manager = makeManager(false);
    // No turn of the event loop has passed, so the load cannot have ended. All the changes below
    // depend on this.
    ASSERT_FALSE(manager->isLoaded());
    const ChatSession made =
        manager->createSession(QStringLiteral("made while loading"), QStringLiteral("m"));
    manager->addMessage(message(kept, ChatMessageRole::assistant, QStringLiteral("new")));
    manager->deleteSession(deleted);
    manager->save();
    // At this point the manager knows only its own changes. Writing them now would replace the
    // stored sessions with an incomplete list.
    EXPECT_EQ(stored(kSessions).array(), before) << "nothing is written before the load";

    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->isLoaded(); }, 5000));
    // Two were stored, one was deleted and one was made, which leaves two. The new one is in
    // front, as if the stored ones had been there from the start.
    ASSERT_EQ(manager->sessions().size(), 2);
    EXPECT_EQ(manager->sessions().at(0).id, made.id);
    EXPECT_EQ(manager->sessions().at(1).id, kept);
    QStringList texts;
    for (const ChatMessage& m : manager->messagesOf(kept))
        texts.append(m.content);
    // The message added during the load comes after the stored one, so the list keeps its order in
    // time.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
    EXPECT_FALSE(manager->messages().contains(deleted));

    ASSERT_TRUE(settle(*manager));
    // The joined state is also what gets written: the session deleted during the load does not
    // return to the disk.
    EXPECT_EQ(stored(kSessions).array().size(), 2);
}

TEST_F(ChatManagerTest, FlushingBeforeTheLoadEndsLosesNothing)
{
    {
        auto first = makeManager();
        first->createSession(QStringLiteral("stored"), QStringLiteral("m"));
    }
    auto manager = makeManager(false);
    manager->createSession(QStringLiteral("new"), QStringLiteral("m"));
    // flush() cannot wait for the event loop here, so it has to complete the load itself and join
    // the new session to the stored one before it writes. Writing first would leave only "new" in
    // the file.
    manager->flush();
    EXPECT_TRUE(manager->isLoaded());
    const QJsonArray sessions = stored(kSessions).array();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions.at(0).toObject().value(QStringLiteral("title")).toString(), u"new");
    EXPECT_EQ(sessions.at(1).toObject().value(QStringLiteral("title")).toString(), u"stored");
}

} // namespace
