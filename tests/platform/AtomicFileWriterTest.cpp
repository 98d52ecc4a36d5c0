/*
 * Tests the file writer at two levels. The first tests run one writer in this process and look at
 * the order of snapshots, their outcomes, file modes and leftover temporary files. The last one
 * starts a child process that keeps saving numbered rounds, kills it, and compares the files on
 * disk with the rounds the child printed. What one kill leaves behind is the starting point of the
 * next, so the folder and the highest round found are carried through the whole loop.
 */
#include "platform/AtomicFileWriter.h"

#include "CrashRecords.h"
#include "LogCapture.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

using tarno::platform::AtomicFileWriter;

namespace {

// A file that cannot be opened gives nullopt, while an empty file gives an empty array, so callers
// can tell a missing file from a blank one.
std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

TEST(AtomicFileWriterTest, OnePathHasOneWriter)
{
    QTemporaryDir dir;
    // The same file spelled through "sub/.." must give the same writer, since two writers on one
    // file would each keep their own order.
    const auto a = AtomicFileWriter::forPath(dir.filePath(QStringLiteral("a.json")), QStringLiteral("T"));
    EXPECT_EQ(AtomicFileWriter::forPath(dir.filePath(QStringLiteral("sub/../a.json")), QStringLiteral("T")),
              a);
    EXPECT_NE(AtomicFileWriter::forPath(dir.filePath(QStringLiteral("b.json")), QStringLiteral("T")), a);
}

TEST(AtomicFileWriterTest, SnapshotsLandInOrderAndTheNewestWins)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Records/list.json"));
    const auto writer = AtomicFileWriter::forPath(path, QStringLiteral("T"));
    std::mutex mutex;
    QList<int> written;
    QList<int> settled;
    constexpr int kSnapshots = 300;
    for (int i = 0; i < kSnapshots; ++i) {
        // The number is captured by value because the snapshot may be produced after the loop has
        // moved on.
        writer->submit([i] { return std::optional<QByteArray>(QByteArray::number(i)); },
                       [&, i](AtomicFileWriter::Outcome outcome) {
                           // The outcome may be reported from the writer's thread, so both lists
                           // are guarded by the mutex.
                           std::lock_guard lock(mutex);
                           settled.append(i);
                           if (outcome == AtomicFileWriter::Outcome::written)
                               written.append(i);
                           else
                               EXPECT_EQ(outcome, AtomicFileWriter::Outcome::superseded) << i;
                       });
    }
    // After this returns no submission is outstanding, so the locals captured by reference are no
    // longer used by a callback.
    ASSERT_TRUE(writer->wait());
    EXPECT_EQ(readAll(path), QByteArray::number(kSnapshots - 1));
    std::lock_guard lock(mutex);
    EXPECT_EQ(settled.size(), kSnapshots) << "every snapshot is settled once";
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.last(), kSnapshots - 1);
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end())) << "never an older one after a newer";
    // This relies on 300 submissions being made faster than 300 files can be written, so that some
    // are still waiting when a newer one comes.
    EXPECT_LT(written.size(), kSnapshots) << "snapshots waiting behind a newer one are dropped";

    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask leaves the permission bits: the file is readable and writable by its owner alone,
    // and the folder the writer created is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("Records"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AtomicFileWriterTest, ASkippedSnapshotLeavesTheFileAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.json"));
    const auto writer = AtomicFileWriter::forPath(path, QStringLiteral("T"));
    ASSERT_TRUE(writer->writeNow("[1]"));
    // Starts at a value the test does not expect, so a callback that never ran would show up as a
    // failure.
    AtomicFileWriter::Outcome outcome = AtomicFileWriter::Outcome::written;
    writer->submit([] { return std::optional<QByteArray>(); },
                   [&](AtomicFileWriter::Outcome o) { outcome = o; });
    ASSERT_TRUE(writer->wait());
    EXPECT_EQ(outcome, AtomicFileWriter::Outcome::skipped);
    EXPECT_EQ(readAll(path), QByteArray("[1]"));
}

TEST(AtomicFileWriterTest, TemporaryFilesOfADeadWriteAreRemoved)
{
    QTemporaryDir dir;
    // The leftover's name is a dot, the target's file name, another dot and six characters. The
    // second name differs only in the target, which shows that the match includes the file name.
    const QString leftover = dir.filePath(QStringLiteral(".list.json.Ab12Cd"));
    const QString other = dir.filePath(QStringLiteral(".other.json.Ab12Cd"));
    for (const QString& name : {leftover, other}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half");
    }
    const auto writer =
        AtomicFileWriter::forPath(dir.filePath(QStringLiteral("list.json")), QStringLiteral("T"));
    ASSERT_TRUE(writer->writeNow("[]"));
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(other)) << "another file's leftovers are its writer's";
}

// Kills a child that saves as fast as it can at a random moment, 50 times
// over the same folder, and checks after each kill that every file parses
// and holds one whole snapshot, never older than the one found before and
// never newer than the one the child was handing over.
TEST(StorageCrashTest, EveryFileHoldsAWholeSnapshotAfterAKillAtAnyMoment)
{
    using namespace tarno::test::crash;
    QTemporaryDir dir;
    const quint32 seed = QRandomGenerator::global()->generate();
    // The seed is printed with a failure, so the same series of delays can be drawn again, though
    // the exact moment inside a write still varies.
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    const QString defaultsPath = dir.filePath(QStringLiteral("defaults.json"));
    const auto recordPath = [&](const QString& key) {
        return dir.filePath(QStringLiteral("Records/") + key + QStringLiteral(".json"));
    };
    QHash<QString, qint64> seen; // the round each file held after the kill before
    // The highest round found in any file so far, which the next child must report as its start.
    qint64 lastRound = 0;

    for (int kill = 0; kill < 50; ++kill) {
        SCOPED_TRACE(testing::Message() << "kill " << kill);
        QProcess child;
        child.setProgram(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_CRASH_CHILD)));
        child.setArguments({dir.path()});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray output;
        // The signal is delivered only while an event loop runs, which the qWaitFor and qWait
        // below provide.
        QObject::connect(&child, &QProcess::readyReadStandardOutput, &child,
                         [&] { output += child.readAllStandardOutput(); });
        child.start();
        ASSERT_TRUE(child.waitForStarted(5000));
        // Waiting for the first round makes sure the child has begun saving, so the kill does not
        // merely hit its start-up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("round "); }, 20000))
            << "the child never saved: " << output.toStdString();
        // The random moment of the kill, inside the burst.
        QTest::qWait(static_cast<int>(random.bounded(150)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(5000));
        // Takes what the child printed between the last signal and its death.
        output += child.readAllStandardOutput();
        // A normal exit would mean the child ended by itself and the kill tested nothing.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        const QList<QByteArray> lines = output.trimmed().split('\n');
        ASSERT_TRUE(lines.first().startsWith("start "));
        // Both "start " and "round " are six characters long, so mid(6) leaves the number.
        const qint64 started = lines.first().mid(6).toLongLong();
        EXPECT_EQ(started, lastRound) << "the child started from what the files held";
        // The kill can cut the last line short. From "start 4", "round 5", "rou" the line before
        // the last is taken, giving 5.
        const QByteArray last =
            lines.last().startsWith("round ") ? lines.last() : lines.value(lines.size() - 2);
        const qint64 handedOver = last.mid(6).toLongLong();
        ASSERT_GT(handedOver, started);
        // One more round may have been handed over before its line was printed.
        const qint64 newest = handedOver + 1;
        qint64 highest = 0;

        // With 7 seen before and 9 printed last, a file may hold any round from 7 to 10. Lower
        // means an older snapshot replaced a newer one, higher means a round that was never handed
        // over.
        const auto check = [&](const QString& name, qint64 round) {
            EXPECT_GE(round, seen.value(name)) << name.toStdString() << " went back";
            EXPECT_LE(round, newest) << name.toStdString();
            seen[name] = round;
            highest = std::max(highest, round);
        };

        const std::optional<QByteArray> settings = readAll(defaultsPath);
        if (!settings) {
            // A file may be absent only while it has never been found. Rounds found are recorded
            // in seen, and a name not in it reads as 0.
            EXPECT_EQ(seen.value(QStringLiteral("defaults")), 0) << "defaults.json disappeared";
        } else {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(*settings, &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << "defaults.json does not parse";
            ASSERT_TRUE(doc.isObject());
            ASSERT_TRUE(doc.object().value(QStringLiteral("round")).isDouble());
            check(QStringLiteral("defaults"), doc.object().value(QStringLiteral("round")).toInteger());
        }
        for (qsizetype k = 0; k < keys().size(); ++k) {
            const QString& key = keys().at(k);
            SCOPED_TRACE(key.toStdString());
            const std::optional<QByteArray> bytes = readAll(recordPath(key));
            if (!bytes) {
                EXPECT_EQ(seen.value(key), 0) << "the file disappeared";
                continue;
            }
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << "does not parse";
            ASSERT_TRUE(doc.isArray());
            const QJsonArray array = doc.array();
            ASSERT_FALSE(array.isEmpty());
            const qint64 round = array.first().toObject().value(QStringLiteral("round")).toInteger();
            // The count depends on the round, so a list cut short or mixed with another round is
            // noticed even if it parses. In round 7 the small list has 3 + 2 = 5 entries and a
            // large one 6000 + 2 = 6002.
            ASSERT_EQ(array.size(), countFor(k, round)) << "round " << round;
            for (qsizetype i = 0; i < array.size(); ++i) {
                const std::optional<Entry> entry = Entry::fromJson(array.at(i).toObject());
                ASSERT_TRUE(entry);
                // Every entry must carry the round of the first one, its own position, and the
                // text derived from both.
                ASSERT_EQ(entry->round, round) << "two snapshots in one file";
                ASSERT_EQ(entry->index, i);
                ASSERT_EQ(entry->text, textFor(round, i));
            }
            check(key, round);
        }
        // The files are saved separately and may stop at different rounds, so the highest one
        // counts.
        lastRound = std::max(lastRound, highest);
    }
    // QDir::Files leaves out hidden names, so a dotted temporary file left by the last kill does
    // not count here.
    const QStringList visible = QDir(dir.filePath(QStringLiteral("Records"))).entryList(QDir::Files);
    // Chopping five characters removes ".json" and leaves the record key.
    for (const QString& name : visible)
        EXPECT_TRUE(keys().contains(name.chopped(5))) << name.toStdString();
}

} // namespace
