// Every record store of the program over the same file machinery: saving,
// reloading, a bad record or a garbled file kept aside, and the move of the
// lists an older version kept inside defaults.json.
#include "LogCapture.h"
#include "RecordFiles.h"
#include "chat/ChatManager.h"
#include "correction/CommonMistakeManager.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "voice/HighFrequencyWordExtractor.h"
#include "voice/VoiceInputHistory.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tarno;
using platform::DefaultsStore;
using test::RecordFiles;

namespace {

// One store opened over a defaults store; closing it writes what is pending.
class OpenStore
{
public:
    // The destructor is virtual because the tests close a store through a pointer to this base.
    virtual ~OpenStore() = default;
    // Adds one record whose text is text.
    virtual void add(const QString& text) = 0;
    // The texts of the records held, sorted.
    virtual QStringList texts() const = 0;
};

class Mistakes final : public OpenStore
{
public:
    explicit Mistakes(DefaultsStore& d) : m_manager(d) {}
    // The correction is the text with an exclamation mark, so the wrong and the right form differ;
    // texts() compares the wrong form alone.
    void add(const QString& text) override { m_manager.addMistake(text, text + u'!', 1, 0.5); }
    QStringList texts() const override
    {
        QStringList out;
        for (const auto& m : m_manager.mistakes())
            out.append(m.wrong);
        out.sort();
        return out;
    }

private:
    correction::CommonMistakeManager m_manager;
};

class History final : public OpenStore
{
public:
    explicit History(DefaultsStore& d) : m_history(d) {}
    void add(const QString& text) override { m_history.addItem(text, 1.5); }
    QStringList texts() const override
    {
        QStringList out;
        for (const auto& item : m_history.items())
            out.append(item.text);
        out.sort();
        return out;
    }

private:
    voice::VoiceInputHistory m_history;
};

// The extractor is given its words as a whole list, so add() reads the present list, appends one
// word and sets it again. Setting the new word alone would hand over a list without the earlier
// ones.
class Words final : public OpenStore
{
public:
    explicit Words(DefaultsStore& d) : m_extractor(d) {}
    void add(const QString& text) override
    {
        QList<voice::HighFrequencyWord> words = m_extractor.highFrequencyWords();
        words.append({QUuid::createUuid(), text, 3, QDateTime::currentDateTimeUtc()});
        m_extractor.setHighFrequencyWords(words);
        // This store is saved explicitly after the change; the other adapters call just their
        // manager's add method.
        m_extractor.save();
    }
    QStringList texts() const override
    {
        QStringList out;
        for (const auto& w : m_extractor.highFrequencyWords())
            out.append(w.word);
        out.sort();
        return out;
    }

private:
    voice::HighFrequencyWordExtractor m_extractor;
};

// The chat keeps two lists; messages are added to one session.
class Chat final : public OpenStore
{
public:
    // Says which of the two lists texts() reads and add() extends, so one manager can serve as two
    // kinds of store.
    enum class List
    {
        sessions,
        messages
    };
    Chat(DefaultsStore& d, List list) : m_manager(d), m_list(list)
    {
        // The chat is not ready when its constructor returns, so the adapter waits up to ten
        // seconds before it is used. This is EXPECT because a fatal assertion returns from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_manager.isLoaded(); }, 10000));
    }
    void add(const QString& text) override
    {
        if (m_list == List::sessions) {
            m_manager.createSession(text, QStringLiteral("m"));
            return;
        }
        // A message needs a session to belong to. The first message of an empty chat makes one,
        // and later messages find it and join it.
        if (m_manager.sessions().isEmpty())
            m_manager.createSession(QStringLiteral("会话"), QStringLiteral("m"));
        m_manager.addMessage(chat::ChatMessage::make(m_manager.sessions().first().id,
                                                     chat::ChatMessageRole::user, text,
                                                     chat::ChatMessageContentType::text));
    }
    QStringList texts() const override
    {
        QStringList out;
        if (m_list == List::sessions) {
            for (const auto& s : m_manager.sessions())
                out.append(s.title);
        } else {
            // The messages are held as one list for each session, so the texts of the lists are
            // put together before sorting.
            for (const auto& list : m_manager.messages()) {
                for (const auto& m : list)
                    out.append(m.content);
            }
        }
        out.sort();
        return out;
    }

private:
    chat::ChatManager m_manager;
    List m_list;
};

// What the tests need to treat the stores alike: where the list is kept, which field to spoil and
// how to open it. A new store joins both tests with a line in kinds(), but the fixed counts in the
// second test must grow with it.
struct StoreKind
{
    // Names the list's record file and, for the older layout, its value in defaults.json.
    const char* key;
    // A text field every record has: a number there spoils the record.
    const char* field;
    // The caller owns the store it gets. The defaults store must outlive it, because closing the
    // store can still write.
    std::function<std::unique_ptr<OpenStore>(DefaultsStore&)> open;
};

// The table is built on the first call and shared by both tests, so the reference stays valid.
const std::vector<StoreKind>& kinds()
{
    static const std::vector<StoreKind> all = {
        {"commonMistakes", "wrong", [](DefaultsStore& d) { return std::make_unique<Mistakes>(d); }},
        {"voiceInputHistory", "text", [](DefaultsStore& d) { return std::make_unique<History>(d); }},
        {"highFrequencyWords", "word", [](DefaultsStore& d) { return std::make_unique<Words>(d); }},
        {"chatSessions", "title",
         [](DefaultsStore& d) { return std::make_unique<Chat>(d, Chat::List::sessions); }},
        {"chatMessages", "content",
         [](DefaultsStore& d) { return std::make_unique<Chat>(d, Chat::List::messages); }},
    };
    return all;
}

// The stored text with the first record's field turned into a number; the
// chat's messages are an object of lists.
QByteArray spoilFirstRecord(const QByteArray& bytes, const QString& field)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Takes the list by value and returns the changed copy, as JSON arrays are values. A record
    // {"wrong": "甲"} becomes {"wrong": 42}: still valid JSON, but no longer a valid record.
    const auto spoil = [&field](QJsonArray list) {
        QJsonObject first = list.at(0).toObject();
        first.insert(field, 42);
        list.replace(0, first);
        return list;
    };
    if (doc.isArray())
        return QJsonDocument(spoil(doc.array())).toJson(QJsonDocument::Compact);
    QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The first list that has a record is changed and the loop stops, so exactly one record is
        // bad, as the test's count of one expects.
        if (!it.value().toArray().isEmpty()) {
            it.value() = spoil(it.value().toArray());
            break;
        }
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class RecordStoresTest : public ::testing::Test
{
protected:
    // The factor is set through a static call and would stay for later tests in the process, so
    // TearDown puts 1.0 back.
    void SetUp() override { platform::TimeScale::setFactor(0.01); }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    QString defaultsPath() const { return dir.filePath(QStringLiteral("defaults.json")); }

    // The folder of the second test. The first test makes a folder of its own for each kind, so no
    // store meets the files of the one before.
    QTemporaryDir dir;
};

TEST_F(RecordStoresTest, EachStoreSavesReloadsAndKeepsWhatDoesNotDecode)
{
    const QStringList two{QStringLiteral("乙"), QStringLiteral("甲")}; // sorted
    for (const StoreKind& kind : kinds()) {
        const QString key = QString::fromLatin1(kind.key);
        SCOPED_TRACE(kind.key);
        QTemporaryDir caseDir;
        DefaultsStore defaults(caseDir.filePath(QStringLiteral("defaults.json")));

        // Save and reload.
        {
            // The block ends the store's life before its file is read, as pending records may be
            // written just at closing.
            auto store = kind.open(defaults);
            for (const QString& text : two)
                store->add(text);
        }
        // Stops here when there is no file, since the steps below read through the optional.
        const std::optional<QByteArray> saved = RecordFiles::read(defaults, key);
        ASSERT_TRUE(saved) << "the list has its own file";
        EXPECT_FALSE(QJsonDocument::fromJson(*saved).isNull()) << "plain JSON";
        EXPECT_FALSE(defaults.contains(key)) << "the settings keep no records";
        EXPECT_EQ(kind.open(defaults)->texts(), two);

        // One bad record: kept aside, the others load, a save leaves the copy.
        const QByteArray spoiled = spoilFirstRecord(*saved, QString::fromLatin1(kind.field));
        // Written while no store of this kind is open, so no pending save can replace the spoiled
        // text.
        RecordFiles::write(defaults, key, spoiled);
        {
            test::LogCapture log;
            auto store = kind.open(defaults);
            // Two records were saved and one was spoiled, so the other one is left.
            EXPECT_EQ(store->texts().size(), 1);
            EXPECT_EQ(RecordFiles::readUnreadable(defaults, key), spoiled);
            // Exactly one line of the log must say that one record of this list could not be read;
            // a second report of the same record would fail too.
            EXPECT_EQ(
                log.matching({QStringLiteral("存储的 ") + key + QStringLiteral(" 1 条记录无法读取")}).size(),
                1);
            // This change makes the store save again. The new file leaves out the bad record, so
            // the copy set aside is then the one place that still has it.
            store->add(QStringLiteral("丙"));
        }
        // The survivor and the new record make two.
        EXPECT_EQ(kind.open(defaults)->texts().size(), 2);
        EXPECT_EQ(RecordFiles::readUnreadable(defaults, key), spoiled);

        // A garbled file: nothing loads, the text is kept aside.
        RecordFiles::write(defaults, key, "{\"garbled");
        {
            test::LogCapture log;
            auto store = kind.open(defaults);
            EXPECT_TRUE(store->texts().isEmpty());
            // The copy now holds the garbled text in place of the spoiled list from the step
            // before: the latest unreadable text is the one kept.
            EXPECT_EQ(RecordFiles::readUnreadable(defaults, key), QByteArray("{\"garbled"));
            EXPECT_EQ(log.matching({QStringLiteral("存储的 ") + key + QStringLiteral(" 无法解析")}).size(),
                      1);
        }
    }
}

TEST_F(RecordStoresTest, AnOlderDefaultsFileMovesEveryListOnceWithEveryRecord)
{
    // What each store writes, made in a scratch folder.
    QHash<QString, QByteArray> files;
    // The texts each list must show after the move, by key, taken from the stores themselves so
    // the test need not know their JSON.
    QHash<QString, QStringList> texts;
    {
        QTemporaryDir scratch;
        DefaultsStore defaults(scratch.filePath(QStringLiteral("defaults.json")));
        for (const StoreKind& kind : kinds()) {
            const QString key = QString::fromLatin1(kind.key);
            if (key == u"chatMessages")
                continue; // written by the sessions' store, with its messages
            auto store = kind.open(defaults);
            for (int i = 0; i < 3; ++i)
                store->add(key + QString::number(i) + QStringLiteral("条"));
        }
        {
            // The sessions made above are in the store already, so both messages go to the first
            // of them and no fourth session is made.
            Chat chat(defaults, Chat::List::messages);
            chat.add(QStringLiteral("第一句"));
            chat.add(QStringLiteral("第二句"));
        }
        for (const StoreKind& kind : kinds()) {
            const QString key = QString::fromLatin1(kind.key);
            // A missing file becomes an empty value here and is caught by the assertion below, so
            // the older layout is not built with a list missing.
            files.insert(key, RecordFiles::read(defaults, key).value_or(QByteArray()));
            texts.insert(key, kind.open(defaults)->texts());
            ASSERT_FALSE(files.value(key).isEmpty()) << kind.key;
            ASSERT_FALSE(texts.value(key).isEmpty()) << kind.key;
        }
    }

    // defaults.json as the older version wrote it: every list a data value
    // beside the settings, and one copy of an unreadable value.
    {
        DefaultsStore older(defaultsPath());
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            older.setBytes(it.key(), it.value());
        // A copy set aside under the old layout has to move to the records folder as well.
        older.setBytes(QStringLiteral("commonMistakes.unreadable"), "broken long ago");
        older.setBool(QStringLiteral("enableVoiceInput"), true);
        older.setString(QStringLiteral("aiServiceProfiles"), QStringLiteral("[]"));
        // The next block opens the same path with another object, so the values must be on disk by
        // now.
        ASSERT_TRUE(older.flush());
    }

    {
        DefaultsStore defaults(defaultsPath());
        // Capturing starts after the defaults store is built, so the five reports expected below
        // come from opening the record stores.
        test::LogCapture log;
        for (const StoreKind& kind : kinds()) {
            const QString key = QString::fromLatin1(kind.key);
            SCOPED_TRACE(kind.key);
            // Opening the store is what moves its list; the next check then reads the new file and
            // compares it byte for byte with what the store wrote in the scratch folder.
            EXPECT_EQ(kind.open(defaults)->texts(), texts.value(key)) << "every record is there";
            EXPECT_EQ(RecordFiles::read(defaults, key), files.value(key)) << "the file holds the same JSON";
        }
        EXPECT_EQ(RecordFiles::readUnreadable(defaults, QStringLiteral("commonMistakes")),
                  QByteArray("broken long ago"));
        // One report for each of the five lists. The unreadable copy moves too but adds no line of
        // this wording, which is why the folder ends with six files.
        EXPECT_EQ(log.matching({QStringLiteral("从设置文件移到")}).size(), 5)
            << log.lines().join(u'\n').toStdString();
        // Neither a warning nor an error mark may be logged: moving an older file is normal work.
        EXPECT_TRUE(log.matching({QStringLiteral("⚠️"), QStringLiteral("❌")}).isEmpty())
            << log.lines().join(u'\n').toStdString();
    }
    // Opened after the store above is gone, so it shows what reached the disk and not values held
    // in memory.
    const DefaultsStore disk(defaultsPath());
    for (const StoreKind& kind : kinds()) {
        EXPECT_FALSE(disk.contains(QString::fromLatin1(kind.key))) << kind.key;
        EXPECT_FALSE(disk.contains(QString::fromLatin1(kind.key) + QStringLiteral(".unreadable")))
            << kind.key;
    }
    EXPECT_EQ(disk.boolValue(QStringLiteral("enableVoiceInput")), true) << "the settings stay";
    EXPECT_EQ(disk.stringValue(QStringLiteral("aiServiceProfiles")), QStringLiteral("[]"));
    EXPECT_EQ(QDir(disk.recordsDirectory()).entryList(QDir::Files).size(), 6)
        << "five lists and one copy aside";

    // A second start moves and writes nothing.
    QHash<QString, QString> identities;
    const QStringList names = QDir(disk.recordsDirectory()).entryList(QDir::Files);
    for (const QString& name : names)
        identities.insert(name, RecordFiles::identity(disk.recordsDirectory() + u'/' + name));
    // Taken before the second start, with those of the record files, and compared after its stores
    // are closed, so a write at closing would show as well.
    const QString defaultsIdentity = RecordFiles::identity(defaultsPath());
    {
        DefaultsStore defaults(defaultsPath());
        test::LogCapture log;
        for (const StoreKind& kind : kinds())
            EXPECT_EQ(kind.open(defaults)->texts(), texts.value(QString::fromLatin1(kind.key))) << kind.key;
        // The log must be wholly empty: a second start has nothing to move and nothing to report.
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    }
    for (const QString& name : names)
        EXPECT_EQ(RecordFiles::identity(disk.recordsDirectory() + u'/' + name), identities.value(name))
            << name.toStdString();
    EXPECT_EQ(RecordFiles::identity(defaultsPath()), defaultsIdentity);
}

} // namespace
