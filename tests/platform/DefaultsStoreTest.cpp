/*
 * Tests the settings store through a real file in a temporary folder. Most tests change values in
 * one store, flush it or let the event loop run, and then open a second store on the same path, so
 * that the values come from disk and not from memory. Others put a file in place first, to see how
 * the store deals with a blocked folder, broken JSON or shapes it has no type for.
 */
#include "platform/DefaultsStore.h"

#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

using tarno::platform::DefaultsStore;

namespace {

class DefaultsStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // The conf folder does not exist at first, so a successful write also shows that the store
    // creates it.
    QString path() const { return dir.filePath(QStringLiteral("conf/defaults.json")); }
};

TEST_F(DefaultsStoreTest, ValuesSurviveAReloadWithTheirTypes)
{
    {
        // The inner scope ends this store before the next one opens the file.
        DefaultsStore store(path());
        store.setBool(QStringLiteral("b"), false);
        store.setInteger(QStringLiteral("i"), 0x80000);
        store.setDouble(QStringLiteral("d"), 0.8);
        store.setFloat(QStringLiteral("f"), 0.01f);
        store.setString(QStringLiteral("s"), QStringLiteral("语音输入"));
        // Twelve bytes are nine of text, a zero, 0xff and the literal's own terminator. They show
        // that bytes neither stop at a zero nor need to be valid UTF-8.
        store.setBytes(QStringLiteral("data"), QByteArray("[{\"a\":1}]\0\xff", 12));
        store.setStringList(QStringLiteral("AppleLanguages"), {QStringLiteral("en")});
        ASSERT_TRUE(store.flush());
    }
    DefaultsStore store(path());
    EXPECT_EQ(store.boolValue(QStringLiteral("b")), false);
    EXPECT_EQ(store.integerValue(QStringLiteral("i")), 0x80000);
    EXPECT_EQ(store.doubleValue(QStringLiteral("d")), 0.8);
    EXPECT_EQ(store.floatValue(QStringLiteral("f")), 0.01f);
    EXPECT_EQ(store.stringValue(QStringLiteral("s")), QStringLiteral("语音输入"));
    EXPECT_EQ(store.bytesValue(QStringLiteral("data")), QByteArray("[{\"a\":1}]\0\xff", 12));
    EXPECT_EQ(store.stringListValue(QStringLiteral("AppleLanguages")), QStringList{QStringLiteral("en")});
}

TEST_F(DefaultsStoreTest, TypedReadsRejectOtherTypes)
{
    DefaultsStore store(path());
    store.setString(QStringLiteral("k"), QStringLiteral("true"));
    EXPECT_FALSE(store.boolValue(QStringLiteral("k")));
    EXPECT_FALSE(store.integerValue(QStringLiteral("k")));
    EXPECT_FALSE(store.bytesValue(QStringLiteral("k")));
    // The string "true" is refused by boolValue but accepted by plainBool, the lenient read.
    EXPECT_TRUE(store.plainBool(QStringLiteral("k")));

    store.setDouble(QStringLiteral("n"), 800.5);
    // 800.5 has a fraction and is no integer, while the whole number 1 below can be read as a
    // double too.
    EXPECT_FALSE(store.integerValue(QStringLiteral("n")));
    store.setInteger(QStringLiteral("n"), 1);
    EXPECT_EQ(store.doubleValue(QStringLiteral("n")), 1.0);
    store.setDouble(QStringLiteral("n"), 0.3);
    // A double is given as a float only if nothing is lost. The 0.01f of the test above passes
    // because it was a float before it was stored.
    EXPECT_FALSE(store.floatValue(QStringLiteral("n"))) << "0.3 has no exact float";
    EXPECT_FALSE(store.stringValue(QStringLiteral("missing")));
}

TEST_F(DefaultsStoreTest, FileIsPrivateAndChangesAreSignalled)
{
    DefaultsStore store(path());
    QSignalSpy spy(&store, &DefaultsStore::changed);
    store.setBool(QStringLiteral("x"), true);
    store.setBool(QStringLiteral("x"), true);
    store.remove(QStringLiteral("x"));
    // Setting the same value twice still signals twice, and the removal makes the third signal.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("x"));
    ASSERT_TRUE(store.flush());
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DefaultsStoreTest, PendingWritesReachTheDiskAfterTheNextTurn)
{
    DefaultsStore store(path());
    store.setInteger(QStringLiteral("n"), 7);
    store.setInteger(QStringLiteral("n"), 8);
    // No event loop has run since the changes, so nothing may have been written yet.
    EXPECT_FALSE(QFile::exists(path()));
    // Handed to the writer on the next turn, written on the writer's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path()); }, 5000));
    // Two changes in one turn leave the later value, 8, on disk.
    EXPECT_EQ(DefaultsStore(path()).integerValue(QStringLiteral("n")), 8);
    // Hidden files are listed too, because the writer's temporary names begin with a dot.
    EXPECT_EQ(QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("defaults.json")})
        << "no temporary file is left behind";
}

TEST_F(DefaultsStoreTest, RecordsLiveBesideTheFileUnlessTold)
{
    EXPECT_EQ(DefaultsStore(path()).recordsDirectory(), dir.filePath(QStringLiteral("conf/Records")));
    // A second argument replaces the default folder beside the settings file.
    EXPECT_EQ(DefaultsStore(path(), dir.filePath(QStringLiteral("elsewhere"))).recordsDirectory(),
              dir.filePath(QStringLiteral("elsewhere")));
    EXPECT_TRUE(DefaultsStore::standardRecordsDirectory().endsWith(QStringLiteral("/tarno/Records")));
}

TEST_F(DefaultsStoreTest, AFailedWriteIsLoggedAndTriedAgain)
{
    // A file where the settings folder should be makes the write fail.
    const QString blocker = dir.filePath(QStringLiteral("conf"));
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    tarno::test::LogCapture log;
    DefaultsStore store(path());
    store.setBool(QStringLiteral("x"), true);
    // The folder cannot be created while a plain file has its name, so flush reports failure and
    // the change stays pending.
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(log.matching({QStringLiteral("❌ [DefaultsStore] 无法写入 ")}).isEmpty());

    ASSERT_TRUE(QFile::remove(blocker));
    EXPECT_TRUE(store.flush()) << "the failed write is tried again with no new change";
    EXPECT_EQ(DefaultsStore(path()).boolValue(QStringLiteral("x")), true);
}

TEST_F(DefaultsStoreTest, CorruptFileIsKeptAsideAndStoreStartsEmpty)
{
    QDir().mkpath(QFileInfo(path()).path());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The JSON ends in the middle of "true", as a write cut short would leave it.
    f.write("{\"enableVoiceInput\": tru");
    f.close();

    tarno::test::LogCapture log;
    DefaultsStore store(path());
    EXPECT_TRUE(store.keys().isEmpty());
    // The part after "corrupt-" varies, so the file is found by pattern.
    const QStringList aside = QDir(QFileInfo(path()).path()).entryList({QStringLiteral("defaults.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path()).path() + u'/' + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The broken content must be kept byte for byte, so that a user's settings can still be
    // recovered by hand.
    EXPECT_EQ(kept.readAll(), QByteArray("{\"enableVoiceInput\": tru"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("⚠️ [DefaultsStore] 设置文件无法解析，已另存为 ")));

    // The store must remain usable after the failed load and write a new file under the old name.
    store.setBool(QStringLiteral("enableVoiceInput"), true);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(DefaultsStore(path()).boolValue(QStringLiteral("enableVoiceInput")), true);
}

TEST_F(DefaultsStoreTest, UnknownJsonShapesArePreservedOnRewrite)
{
    QDir().mkpath(QFileInfo(path()).path());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"weird": {"nested": [1, null]}, "n": 3})");
    f.close();
    {
        DefaultsStore store(path());
        // No typed read accepts this object, yet changing another key must not drop it from the
        // file.
        EXPECT_FALSE(store.stringListValue(QStringLiteral("weird")));
        store.setInteger(QStringLiteral("n"), 4);
    }
    QFile again(path());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().contains("\"nested\""));
}

} // namespace
