#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingWavFile.h"

#include "LogCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::meeting;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 u32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

TEST(MeetingWavFile, HeaderSizesFollowTheData)
{
    test::LogCapture logs;
    const QUuid id = QUuid::createUuid();
    const QString path = MeetingAudioFiles::wavPath(id);
    EXPECT_TRUE(path.endsWith(id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav")));
    MeetingWavFile wav;
    wav.initialize(path);
    ASSERT_TRUE(wav.isOpen());
    QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(u32(bytes, 4), 0u);
    EXPECT_EQ(u32(bytes, 40), 0u);
    EXPECT_EQ(u32(bytes, 24), 16000u);
    EXPECT_EQ(u32(bytes, 28), 32000u);
    EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
    EXPECT_EQ(QFileInfo(path).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                                  QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());

    wav.append(QByteArray(600000, 1));
    bytes = readAll(path);
    EXPECT_EQ(u32(bytes, 4), 0u);
    wav.append(QByteArray(600000, 2));
    bytes = readAll(path);
    EXPECT_EQ(u32(bytes, 4), 1200036u);
    EXPECT_EQ(u32(bytes, 40), 1200000u);

    // A second initialisation starts again.
    wav.initialize(path);
    EXPECT_EQ(readAll(path).size(), 44);
    wav.append(QByteArray(32000, 3));
    wav.close();
    bytes = readAll(path);
    EXPECT_EQ(bytes.size(), 32044);
    EXPECT_EQ(u32(bytes, 4), 32036u);
    EXPECT_EQ(u32(bytes, 40), 32000u);
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [MeetingRecordViewModel] WAV 文件已关闭并更新文件头，总大小: 32000 字节")));

    logs.clear();
    wav.append(QByteArray(10, 1));
    wav.updateHeader();
    wav.close();
    EXPECT_TRUE(logs.lines().isEmpty());
    EXPECT_EQ(readAll(path).size(), 32044);
    QFile::remove(path);
}

TEST(MeetingWavFile, SaveWritesFinalSizes)
{
    const QString path = MeetingAudioFiles::wavPath(QUuid::createUuid());
    ASSERT_TRUE(MeetingWavFile::save(QByteArray(1000, 7), 16000, 1, path).ok());
    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 1044);
    EXPECT_EQ(bytes.left(44), MeetingWavFile::header(1000, 16000, 1));
    EXPECT_EQ(u32(bytes, 4), 1036u);
    EXPECT_EQ(u32(bytes, 40), 1000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 32), 2);
    // Sizes stop at what 32 bits describe.
    const QByteArray huge = MeetingWavFile::header(qint64(5) << 30, 16000, 1);
    EXPECT_EQ(u32(huge, 4), 0xFFFFFFFFu);
    EXPECT_EQ(u32(huge, 40), 0xFFFFFFFFu - 36);
    QFile::remove(path);
}

} // namespace
