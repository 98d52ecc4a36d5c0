/*
 * Checks two small parts of the video code: how an error case becomes a description and a numeric
 * code and is read back from it, and how a file is removed without reporting trouble. The first
 * test walks a table through errorDescription, toError and caseOf. The second calls
 * removeFileIgnoringError on inputs that give it less and less to remove.
 */
#include "media/VideoProcessingError.h"

#include "media/FileRemoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno;
using video::VideoProcessingError;
using Case = VideoProcessingError::Case;

TEST(VideoProcessingErrorTest, DescriptionsAndCodes)
{
    struct Row
    {
        VideoProcessingError error;
        QString description;
    };
    const std::vector<Row> rows = {
        {VideoProcessingError::downloadFailed(QStringLiteral("x")), QStringLiteral(u"下载失败: x")},
        {VideoProcessingError::transcriptionFailed(QStringLiteral("y")),
         QStringLiteral(u"语音转文字失败: y")},
        {VideoProcessingError::modelLoadFailed(QStringLiteral("z")), QStringLiteral(u"模型加载失败: z")},
        {VideoProcessingError::unknown(QStringLiteral("boom")), QStringLiteral(u"未知错误: boom")},
        {VideoProcessingError(Case::noVideoTrack), QStringLiteral(u"视频文件中没有找到视频轨道")},
        {VideoProcessingError(Case::noAudioTrack), QStringLiteral(u"视频文件中没有找到音频轨道")},
        {VideoProcessingError(Case::compositionFailed), QStringLiteral(u"创建音频组合失败")},
        {VideoProcessingError(Case::exportFailed), QStringLiteral(u"导出失败")},
        {VideoProcessingError(Case::invalidVideoFile), QStringLiteral(u"无效的视频文件")},
        {VideoProcessingError(Case::fileSaveFailed), QStringLiteral(u"文件保存失败")},
    };
    // Codes start at 1 and rise by one per row, so the ten rows must stay in the order of the
    // codes: downloadFailed is 1, fileSaveFailed is 10.
    int code = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description.toStdString());
        EXPECT_EQ(row.error.errorDescription(), row.description);
        const Error value = row.error.toError();
        EXPECT_EQ(value.code, code++); // in the cases' order
        EXPECT_EQ(value.message, row.description);
        EXPECT_EQ(VideoProcessingError::caseOf(value), row.error.errorCase());
    }
    // 0 and 11 lie just outside the codes 1 to 10, so neither maps back to a case.
    EXPECT_FALSE(VideoProcessingError::caseOf(Error{0, {}}).has_value());
    EXPECT_FALSE(VideoProcessingError::caseOf(Error{11, {}}).has_value());
}

TEST(VideoProcessingErrorTest, RemoveFileIgnoringErrorNeverFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    video::removeFileIgnoringError(QUrl::fromLocalFile(path));
    EXPECT_FALSE(QFile::exists(path));
    // From here on nothing is there to remove; returning normally is all that is asked.
    video::removeFileIgnoringError(QUrl::fromLocalFile(path)); // already gone
    video::removeFileIgnoringError(QString());
    video::removeFileIgnoringError(QUrl(QStringLiteral("https://example.com/a.wav")));
}
