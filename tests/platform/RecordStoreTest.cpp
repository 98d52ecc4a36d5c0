/*
 * Checks how a list of records is encoded to JSON, saved with a delay, written to a file of its
 * own and read back. `Note` gives `RecordStore` its two conversions, and the codec tests pin the
 * formats these write. Data goes from `records()` through `scheduleSave` or `saveNow` to the file,
 * so a check of the contents has to come after a `flush`, a `saved` signal or the end of the
 * store. Each fixture test has its own temporary folder, where a new `DefaultsStore` on the same
 * path acts as the next program start.
 */
#include "platform/RecordStore.h"

#include "LogCapture.h"
#include "RecordFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

using namespace tarno::platform;
using tarno::test::RecordFiles;
using namespace std::chrono_literals;

namespace {

// A record with every kind of field the stores use.
struct Note
{
    // The order of these members matters: `fromJson` and `note` fill them by position.
    QUuid id;
    QString text;
    QDateTime at;
    std::optional<QString> tag;
    double weight = 0;

    // Gives no object when a field cannot be written; the store then drops the whole save, not
    // just this record.
    std::optional<QJsonObject> toJson() const
    {
        // JSON has no NaN or infinity; Qt would write null, which could not be read back as a
        // number.
        if (!std::isfinite(weight))
            return std::nullopt;
        QJsonObject o{{QStringLiteral("id"), RecordCodec::encodeUuid(id)},
                      {QStringLiteral("text"), text},
                      {QStringLiteral("at"), RecordCodec::encodeDate(at)},
                      {QStringLiteral("weight"), weight}};
        if (tag)
            o.insert(QStringLiteral("tag"), *tag);
        return o;
    }

    // Refuses the record as a whole: one missing or mistyped required field gives nullopt, and no
    // default is filled in. Keys it does not look up are ignored.
    static std::optional<Note> fromJson(const QJsonObject& o)
    {
        const auto id = RecordCodec::uuidField(o, QStringLiteral("id"));
        const auto text = RecordCodec::stringField(o, QStringLiteral("text"));
        const auto at = RecordCodec::dateField(o, QStringLiteral("at"));
        const auto weight = RecordCodec::numberField(o, QStringLiteral("weight"));
        if (!id || !text || !at || !weight)
            return std::nullopt;
        Note n{*id, *text, *at, std::nullopt, *weight};
        // Absent and wrong must stay apart. With no `tag` key, or a null, the note loads without a
        // tag; with `"tag": 5` the key is present but `stringField` gives nothing, so the record
        // is refused.
        if (!RecordCodec::isAbsent(o, QStringLiteral("tag"))) {
            n.tag = RecordCodec::stringField(o, QStringLiteral("tag"));
            if (!n.tag)
                return std::nullopt;
        }
        return n;
    }
};

// The text must carry its zone, here `Z`. Without it Qt would read local time, and the expected
// seconds would depend on the machine.
QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

Note note(const QString& text, std::optional<QString> tag = std::nullopt)
{
    return Note{QUuid::createUuid(), text, utc("2024-05-06T07:08:09.250Z"), std::move(tag), 0.5};
}

class RecordStoreTest : public ::testing::Test
{
protected:
    // The factor is set through a static call and not on an object of the test, so `TearDown` has
    // to put 1.0 back or later tests in the process would inherit it.
    void SetUp() override { TimeScale::setFactor(0.01); }
    void TearDown() override { TimeScale::setFactor(1.0); }

    QString path() const { return dir.filePath(QStringLiteral("defaults.json")); }
    // A missing file ends as an empty array, not an error: no bytes give a null document, whose
    // `array()` is empty. A size above zero therefore also shows that the file exists and parses.
    static QJsonArray storedArray(const DefaultsStore& d, const QString& key = QStringLiteral("notes"))
    {
        return QJsonDocument::fromJson(RecordFiles::read(d, key).value_or(QByteArray())).array();
    }
    static std::optional<QByteArray> kept(const DefaultsStore& d)
    {
        return RecordFiles::readUnreadable(d, QStringLiteral("notes"));
    }
    static unsigned mode(const QString& path)
    {
        // This defines a variable, not a type: the braces clear the buffer. The `struct` keyword
        // is needed because `stat` is also a function.
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
    }

    QTemporaryDir dir;
};

TEST(RecordCodecTest, DatesAreSecondsSince2001WithTheirFraction)
{
    struct Case
    {
        const char* iso;
        double seconds;
    };
    // The last row by hand: from 2001-01-01 to 2024-05-06 is 8526 days, or 736646400 s; 07:08:09
    // adds 25689 s, which gives 736672089, and the 250 ms stay as .25. Dates before 2001 are
    // negative.
    const Case cases[] = {
        {"2001-01-01T00:00:00.000Z", 0.0},
        {"2001-01-01T00:00:01.500Z", 1.5},
        {"2000-12-31T23:59:59.000Z", -1.0},
        {"2024-05-06T07:08:09.250Z", 736672089.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iso);
        EXPECT_DOUBLE_EQ(RecordCodec::encodeDate(utc(c.iso)), c.seconds);
        const auto back = RecordCodec::decodeDate(QJsonValue(c.seconds));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, utc(c.iso));
    }
    // A date from another zone is the same instant.
    EXPECT_DOUBLE_EQ(RecordCodec::encodeDate(
                         QDateTime::fromString(QStringLiteral("2001-01-01T08:00:00+08:00"), Qt::ISODate)),
                     0.0);
    // Only a JSON number is a date, so digits in a string and null are refused. 1e300 is a number,
    // but far past what 64-bit milliseconds can hold.
    EXPECT_FALSE(RecordCodec::decodeDate(QJsonValue(QStringLiteral("736672089"))));
    EXPECT_FALSE(RecordCodec::decodeDate(QJsonValue()));
    EXPECT_FALSE(RecordCodec::decodeDate(QJsonValue(1e300)));
}

TEST(RecordCodecTest, UuidsAreWrittenUpperCaseAndReadInEitherCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_EQ(RecordCodec::encodeUuid(id), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(RecordCodec::decodeUuid(QJsonValue(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"))),
              id);
    EXPECT_EQ(RecordCodec::decodeUuid(QJsonValue(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"))),
              id);
    // Only the plain hyphenated form counts. `QUuid::fromString` itself also accepts braces, so
    // the codec has to check more than whether that call succeeds.
    for (const char* bad : {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "E621E1F8C36C495A93FC0C247A3E6E5F",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(RecordCodec::decodeUuid(QJsonValue(QString::fromLatin1(bad))));
    }
    EXPECT_FALSE(RecordCodec::decodeUuid(QJsonValue(42)));
}

TEST(RecordCodecTest, FieldReadersRefuseOtherTypes)
{
    const QJsonObject o =
        QJsonDocument::fromJson(R"({"i":3,"w":2.0,"f":1.5,"s":"1","n":null,"b":true})").object();
    EXPECT_EQ(RecordCodec::integerField(o, QStringLiteral("i")), 3);
    // 2.0 has no fraction and counts as the integer 2; 1.5 would lose its half and is refused, and
    // the text "1" is not converted.
    EXPECT_EQ(RecordCodec::integerField(o, QStringLiteral("w")), 2);
    EXPECT_FALSE(RecordCodec::integerField(o, QStringLiteral("f")));
    EXPECT_FALSE(RecordCodec::integerField(o, QStringLiteral("s")));
    EXPECT_FALSE(RecordCodec::stringField(o, QStringLiteral("i")));
    EXPECT_EQ(RecordCodec::boolField(o, QStringLiteral("b")), true);
    EXPECT_TRUE(RecordCodec::isAbsent(o, QStringLiteral("n")));
    EXPECT_TRUE(RecordCodec::isAbsent(o, QStringLiteral("missing")));
    EXPECT_FALSE(RecordCodec::isAbsent(o, QStringLiteral("s")));
    // 2^63 - 1 has no exact `double`: the nearest is 2^63, one past the range of `qint64`. A
    // reader that went through `double` could not return this value.
    const QJsonObject big = QJsonDocument::fromJson(R"({"max":9223372036854775807})").object();
    EXPECT_EQ(RecordCodec::integerField(big, QStringLiteral("max")), std::numeric_limits<qint64>::max());
}

TEST_F(RecordStoreTest, RecordsSurviveAReloadInTheirOwnCompactJsonFile)
{
    const QList<Note> notes{note(QStringLiteral("第一条"), QStringLiteral("标签")),
                            note(QStringLiteral("second"))};
    {
        // The inner scope ends the first store and its defaults before the second pair opens the
        // same path, so the reload can draw only on the files.
        DefaultsStore defaults(path());
        RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
        EXPECT_EQ(store.storage().filePath(), dir.filePath(QStringLiteral("Records/notes.json")));
        store.setRecords(notes);
        store.saveNow();
        ASSERT_TRUE(store.flush());
        const QByteArray bytes = *RecordFiles::read(defaults, QStringLiteral("notes"));
        EXPECT_FALSE(bytes.contains('\n')) << "compact form";
        EXPECT_TRUE(bytes.startsWith("[{")) << "plain JSON, no wrapper";
        EXPECT_TRUE(bytes.contains(RecordCodec::encodeUuid(notes[0].id).toLatin1()));
        // The second note has no tag, so it is the one that would show a null.
        EXPECT_FALSE(bytes.contains("null")) << "absent optionals are left out";
        EXPECT_TRUE(bytes.contains("736672089.25"));
        EXPECT_FALSE(defaults.contains(QStringLiteral("notes"))) << "the settings keep no records";
        EXPECT_EQ(mode(store.storage().filePath()), 0600u);
        EXPECT_EQ(mode(defaults.recordsDirectory()), 0700u);
        // Hidden files are listed too, since a temporary file might start with a dot.
        EXPECT_EQ(QDir(defaults.recordsDirectory()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("notes.json")})
            << "no temporary file is left behind";
    }
    DefaultsStore defaults(path());
    RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
    const auto report = store.load();
    EXPECT_TRUE(report.present);
    EXPECT_FALSE(report.migrated);
    EXPECT_EQ(report.loaded, 2);
    EXPECT_FALSE(report.keptAside);
    ASSERT_EQ(store.records().size(), 2);
    EXPECT_EQ(store.records()[0].id, notes[0].id);
    EXPECT_EQ(store.records()[0].text, notes[0].text);
    EXPECT_EQ(store.records()[0].at, notes[0].at);
    EXPECT_EQ(store.records()[0].tag, notes[0].tag);
    EXPECT_EQ(store.records()[1].tag, std::nullopt);
}

TEST_F(RecordStoreTest, DebouncedSavesCoalesceAndNeverWriteAnOlderSnapshot)
{
    DefaultsStore defaults(path());
    RecordStore<Note> store(defaults, QStringLiteral("notes"), 2000ms, QStringLiteral("NoteStore"));
    QSignalSpy writes(&store.storage(), &RecordArrayStorage::saved);
    const QString file = store.storage().filePath();

    for (int i = 0; i < 5; ++i) {
        store.records().append(note(QString::number(i)));
        store.scheduleSave();
    }
    EXPECT_TRUE(store.storage().isSavePending());
    EXPECT_FALSE(QFile::exists(file)) << "nothing before the delay";
    // `QTRY_COMPARE` runs the event loop while it waits, which lets the delay end and the signal
    // arrive. Five calls to `scheduleSave` must give one write that holds all five notes.
    QTRY_COMPARE(writes.count(), 1);
    EXPECT_EQ(writes.at(0).at(0).toBool(), true);
    EXPECT_EQ(storedArray(defaults).size(), 5);

    // A save made now supersedes the pending one; the timer writes nothing later.
    store.records().append(note(QStringLiteral("a")));
    store.scheduleSave();
    store.records().append(note(QStringLiteral("b")));
    store.saveNow();
    QTRY_COMPARE(writes.count(), 2);
    // Three times the delay, so a timer left over from `scheduleSave` would have fired and raised
    // the count to 3.
    QTest::qWait(TimeScale::scaled(2000) * 3);
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(storedArray(defaults).size(), 7);

    // A burst handed over faster than it is written ends with the newest.
    for (int i = 0; i < 50; ++i) {
        store.records().append(note(QStringLiteral("burst")));
        store.saveNow();
    }
    // How many writes the burst takes is left open; only the final content counts: 7 + 50 = 57
    // notes.
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(store.storage().writesInFlight(), 0);
    EXPECT_EQ(storedArray(defaults).size(), 57);
}

TEST_F(RecordStoreTest, PendingSavesAreWrittenOnDestructionAndOnQuit)
{
    {
        DefaultsStore defaults(path());
        {
            // The delay is far longer than this scope and no event loop runs, so the write can
            // come only from the store's destructor. Declared after `defaults`, the store dies
            // first, while the object it was built on still exists.
            RecordStore<Note> store(defaults, QStringLiteral("notes"), 60000ms, QStringLiteral("NoteStore"));
            store.records().append(note(QStringLiteral("kept")));
            store.scheduleSave();
        }
        EXPECT_EQ(storedArray(defaults).size(), 1);
    }

    // Quitting writes the pending snapshot and the defaults file itself.
    auto defaults = std::make_unique<DefaultsStore>(path());
    RecordStore<Note> store(*defaults, QStringLiteral("notes"), 60000ms, QStringLiteral("NoteStore"));
    store.load();
    store.records().append(note(QStringLiteral("at quit")));
    store.scheduleSave();
    defaults->setInteger(QStringLiteral("setting"), 3);
    // Queued for the first turn of the loop, since `quit()` before `exec()` has no effect.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(store.storage().isSavePending());
    QFile notes(store.storage().filePath());
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly)) << "on disk without waiting";
    EXPECT_EQ(QJsonDocument::fromJson(notes.readAll()).array().size(), 2);
    // A new store reads the file again; asking `defaults` would show only what is in memory.
    EXPECT_EQ(DefaultsStore(path()).integerValue(QStringLiteral("setting")), 3);
}

TEST_F(RecordStoreTest, AFailedEncodingWritesNothing)
{
    DefaultsStore defaults(path());
    RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
    QSignalSpy writes(&store.storage(), &RecordArrayStorage::saved);
    store.records().append(note(QStringLiteral("ok")));
    store.saveNow();
    ASSERT_TRUE(store.flush());
    const QString before = RecordFiles::identity(store.storage().filePath());
    store.records().append(note(QStringLiteral("bad")));
    // NaN makes `Note::toJson` return nothing. The good first note must not be written alone
    // either, as a shortened list on disk would look complete.
    store.records().last().weight = std::nan("");
    store.saveNow();
    // True although nothing was written: a failed encoding leaves no write to try again. The
    // failure shows in the `saved` signal instead.
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(RecordFiles::identity(store.storage().filePath()), before);
    QTRY_COMPARE(writes.count(), 2);
    EXPECT_EQ(writes.at(1).at(0).toBool(), false);
}

TEST_F(RecordStoreTest, AFailedWriteIsLoggedAndTriedAgain)
{
    // A file where the records folder should be makes every write fail.
    const QString blocker = dir.filePath(QStringLiteral("blocked"));
    // Nothing can be created below a regular file, whatever rights the user has, so the writes
    // fail even for root.
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    DefaultsStore defaults(path(), blocker + QStringLiteral("/Records"));
    RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
    tarno::test::LogCapture log;
    store.records().append(note(QStringLiteral("first")));
    store.saveNow();
    // `flush` tries the failed snapshot once more, so a single `saveNow` leaves two log lines and
    // a false result.
    EXPECT_FALSE(store.flush());
    ASSERT_EQ(log.matching({QStringLiteral("❌ [NoteStore] 无法写入 ")}).size(), 2)
        << "the save and the retry";
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("notes.json")));

    // Once the folder can be made, a flush with no new change writes it.
    ASSERT_TRUE(QFile::remove(blocker));
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(storedArray(defaults).size(), 1);

    // And the next change is written as usual.
    store.records().append(note(QStringLiteral("second")));
    store.saveNow();
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(storedArray(defaults).size(), 2);
}

TEST_F(RecordStoreTest, UnreadableFilesAreKeptAsideAndTheRestLoads)
{
    const QByteArray good = RecordArrayStorage::encodeArray(QJsonArray{*note(QStringLiteral("a")).toJson()});
    // Records one and four are valid; the second lacks `at` and the third is a string. So two
    // load, and the kept copy is the whole original text, not only the refused entries.
    const QByteArray oneBad =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"ok","at":1.5,"weight":1},)"
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E60","text":"no date","weight":1},)"
        R"("not an object",)"
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e61","text":"lower-case id","at":2,"weight":0.5}])";
    // Captures the bytes by value, because the returned function runs later, when the argument may
    // be gone.
    const auto inFile = [](const QByteArray& bytes) {
        return [bytes](DefaultsStore& d) { RecordFiles::write(d, QStringLiteral("notes"), bytes); };
    };
    struct Case
    {
        const char* name;
        std::function<void(DefaultsStore&)> put;
        std::optional<QByteArray> kept; // none: nothing kept
        int loaded;
    };
    // An empty file is unreadable, not an empty list: its `kept` is an optional holding zero
    // bytes, unlike the nullopt of the good file. The last row is a valid JSON array, but its
    // element is no object, so nothing loads and the text is kept.
    const std::vector<Case> cases = {
        {"good", inFile(good), std::nullopt, 1},
        {"one bad record", inFile(oneBad), oneBad, 2},
        {"not json", inFile("[{\"id\":"), "[{\"id\":", 0},
        {"an object", inFile("{}"), "{}", 0},
        {"empty file", inFile(""), "", 0},
        // What an older version left in the defaults moves first.
        {"older data value", [&](DefaultsStore& d) { d.setBytes(QStringLiteral("notes"), oneBad); }, oneBad,
         2},
        {"older text instead of data",
         [](DefaultsStore& d) { d.setString(QStringLiteral("notes"), QStringLiteral("[1]")); }, "[1]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        DefaultsStore defaults(caseDir.filePath(QStringLiteral("d.json")));
        c.put(defaults);
        tarno::test::LogCapture log;
        RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
        const auto report = store.load();
        EXPECT_EQ(store.records().size(), c.loaded);
        EXPECT_EQ(report.keptAside, c.kept.has_value());
        EXPECT_FALSE(defaults.contains(QStringLiteral("notes")));
        EXPECT_EQ(kept(defaults), c.kept);
        if (!c.kept) {
            EXPECT_TRUE(log.matching({QStringLiteral("⚠️")}).isEmpty());
            continue;
        }
        const QStringList warnings = log.matching({QStringLiteral("⚠️ [NoteStore]")});
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("存储的 notes ")));
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("notes.unreadable.json")));

        // The next save replaces the list but leaves the kept copy alone.
        store.records().append(note(QStringLiteral("new")));
        store.saveNow();
        ASSERT_TRUE(store.flush());
        // For "one bad record" this is 2 loaded + 1 new = 3, while the kept copy still has all
        // four entries.
        EXPECT_EQ(storedArray(defaults).size(), c.loaded + 1);
        EXPECT_EQ(kept(defaults), c.kept);
    }
}

TEST_F(RecordStoreTest, OnlyANewerUnreadableValueReplacesTheKeptCopy)
{
    // Three loads on one `defaults`: broken, readable, broken again. There is one kept copy, so
    // the second broken value replaces the first.
    DefaultsStore defaults(path());
    RecordFiles::write(defaults, QStringLiteral("notes"), "first broken");
    {
        RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
        store.load();
    }
    {
        // A readable file loads without touching the kept copy.
        RecordFiles::write(defaults, QStringLiteral("notes"), "[]");
        RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
        store.load();
        EXPECT_EQ(kept(defaults), QByteArray("first broken"));
    }
    RecordFiles::write(defaults, QStringLiteral("notes"), "second broken");
    RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
    store.load();
    EXPECT_EQ(kept(defaults), QByteArray("second broken"));
}

TEST_F(RecordStoreTest, AListInsideTheDefaultsMovesToItsFileOnce)
{
    const QByteArray list = RecordArrayStorage::encodeArray(
        QJsonArray{*note(QStringLiteral("甲")).toJson(), *note(QStringLiteral("乙")).toJson()});
    {
        // As an older version left it: data values under the key and its copy aside.
        DefaultsStore older(path());
        older.setBytes(QStringLiteral("notes"), list);
        older.setBytes(QStringLiteral("notes.unreadable"), "older broken");
        older.setBool(QStringLiteral("aSetting"), true);
        ASSERT_TRUE(older.flush());
    }
    {
        DefaultsStore defaults(path());
        tarno::test::LogCapture log;
        RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
        const auto report = store.load();
        EXPECT_TRUE(report.migrated);
        EXPECT_EQ(report.loaded, 2);
        EXPECT_FALSE(report.keptAside);
        EXPECT_EQ(RecordFiles::read(defaults, QStringLiteral("notes")), list) << "the same bytes, unwrapped";
        EXPECT_EQ(kept(defaults), QByteArray("older broken"));
        EXPECT_EQ(mode(store.storage().filePath()), 0600u);
        EXPECT_EQ(
            log.matching({QStringLiteral("ℹ️ [NoteStore] 已将 notes 从设置文件移到 ")}).size(),
            1);

        // The defaults file on disk already holds the settings only.
        const DefaultsStore disk(path());
        EXPECT_FALSE(disk.contains(QStringLiteral("notes")));
        EXPECT_FALSE(disk.contains(QStringLiteral("notes.unreadable")));
        EXPECT_EQ(disk.boolValue(QStringLiteral("aSetting")), true);
    }
    // Taken after the first pair is destroyed, so no write of theirs can come between the two
    // readings.
    const QString fileBefore = RecordFiles::identity(dir.filePath(QStringLiteral("Records/notes.json")));
    const QString defaultsBefore = RecordFiles::identity(path());
    DefaultsStore defaults(path());
    tarno::test::LogCapture log;
    RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
    const auto report = store.load();
    EXPECT_FALSE(report.migrated) << "a second start moves nothing";
    EXPECT_EQ(report.loaded, 2);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(RecordFiles::identity(store.storage().filePath()), fileBefore);
    EXPECT_EQ(RecordFiles::identity(path()), defaultsBefore);
}

TEST_F(RecordStoreTest, AListThatCannotMoveStaysInTheDefaultsAndStillLoads)
{
    const QByteArray list =
        RecordArrayStorage::encodeArray(QJsonArray{*note(QStringLiteral("kept")).toJson()});
    const QString blocker = dir.filePath(QStringLiteral("blocked"));
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    {
        DefaultsStore defaults(path(), blocker + QStringLiteral("/Records"));
        defaults.setBytes(QStringLiteral("notes"), list);
        tarno::test::LogCapture log;
        RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
        const auto report = store.load();
        EXPECT_FALSE(report.migrated);
        ASSERT_EQ(store.records().size(), 1);
        EXPECT_EQ(store.records().first().text, u"kept");
        // The key is dropped only when the move succeeds, so a failed one loses nothing: the list
        // loads from the defaults and stays there.
        EXPECT_EQ(defaults.bytesValue(QStringLiteral("notes")), list);
        EXPECT_EQ(log.matching({QStringLiteral("❌ [NoteStore] 无法把 notes 移到 ")}).size(), 1);
        // The second half starts from disk, so the list has to be there before this `defaults`
        // goes.
        ASSERT_TRUE(defaults.flush());
    }
    ASSERT_TRUE(QFile::remove(blocker));
    DefaultsStore defaults(path(), blocker + QStringLiteral("/Records"));
    RecordStore<Note> store(defaults, QStringLiteral("notes"), 0ms, QStringLiteral("NoteStore"));
    EXPECT_TRUE(store.load().migrated);
    EXPECT_EQ(store.records().size(), 1);
    EXPECT_FALSE(defaults.contains(QStringLiteral("notes")));
}

} // namespace
