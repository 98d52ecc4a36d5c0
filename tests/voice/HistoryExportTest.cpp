/*
 * Checks how the voice input history becomes a JSON file, and the file name and messages that go
 * with it. encode() turns records into bytes, and write() puts them at a path and returns a
 * result. The tests read the file back with Qt's JSON parser.
 */
#include "voice/HistoryExport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno::voice;

namespace {

TEST(HistoryExport, TheFileNameCarriesTheLocalTime)
{
    // A date built without a zone is local time, so the expected name holds in whichever zone the
    // test runs.
    const QDateTime at(QDate(2025, 1, 2), QTime(15, 30, 45));
    EXPECT_EQ(HistoryExport::suggestedFileName(at),
              QStringLiteral("voice_input_history_20250102_153045.json"));
}

TEST(HistoryExport, TheFileHoldsEveryRecordInTheStoredForm)
{
    QList<VoiceInputHistoryItem> items;
    for (int i = 0; i < 150; ++i) {
        // Record i lies i * 1.5 s after a fixed instant and lasts i * 0.5 s. Record 1 must
        // therefore show 1.5 and 0.5, so dates are stored as seconds from that instant.
        items.append({QUuid::createUuid(), QStringLiteral("记录 %1").arg(i),
                      QDateTime::fromMSecsSinceEpoch(978307200000LL + 1500LL * i, Qt::UTC), i * 0.5});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    ASSERT_TRUE(HistoryExport::write(path, HistoryExport::encode(items)).ok());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains('\n')) << "compact";
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 150) << "all records, not only the listed 100";
    const QJsonObject second = array.at(1).toObject();
    EXPECT_EQ(second.value(QStringLiteral("id")).toString(),
              items[1].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(second.value(QStringLiteral("text")).toString(), QStringLiteral("记录 1"));
    EXPECT_EQ(second.value(QStringLiteral("timestamp")).toDouble(), 1.5);
    EXPECT_EQ(second.value(QStringLiteral("duration")).toDouble(), 0.5);

    ASSERT_TRUE(HistoryExport::write(path, HistoryExport::encode({})).ok());
    // Closed and opened again, so that the read starts afresh on the new contents.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[]")) << "an empty history replaces the file with []";
}

TEST(HistoryExport, AMissingFolderFails)
{
    QTemporaryDir dir;
    // Missing folders are not created; the write reports an error instead.
    const auto result =
        HistoryExport::write(dir.filePath(QStringLiteral("no/such/folder/h.json")), QByteArray("[]"));
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().message.isEmpty());
    EXPECT_EQ(HistoryExport::failureMessage(result.error().message),
              QStringLiteral("导出失败：") + result.error().message);
    EXPECT_EQ(HistoryExport::successMessage(QStringLiteral("/tmp/a.json")),
              QStringLiteral("历史记录已导出到：/tmp/a.json"));
}

} // namespace
