#include "meeting/MeetingWavFile.h"

#include "meeting/MeetingAudioFiles.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace tarno::meeting {
namespace {
constexpr auto kMeetingWavFileType = u"MeetingRecordViewModel";

void put32(QByteArray& out, qsizetype at, quint32 value)
{
    qToLittleEndian(value, out.data() + at);
}

void put16(QByteArray& out, qsizetype at, quint16 value)
{
    qToLittleEndian(value, out.data() + at);
}

QByteArray sizeBytes(quint32 value)
{
    QByteArray out(4, '\0');
    put32(out, 0, value);
    return out;
}
} // namespace

MeetingWavFile::MeetingWavFile() = default;
MeetingWavFile::~MeetingWavFile() = default;

QByteArray MeetingWavFile::header(qint64 dataSize, quint32 sampleRate, quint16 channels, bool zeroSizes)
{
    const auto data = static_cast<quint32>(std::clamp<qint64>(dataSize, 0, maxDataSize));
    QByteArray h(headerSize, '\0');
    std::copy_n("RIFF", 4, h.data());
    put32(h, 4, zeroSizes ? 0 : data + 36);
    std::copy_n("WAVEfmt ", 8, h.data() + 8);
    put32(h, 16, 16);
    put16(h, 20, 1);
    put16(h, 22, channels);
    put32(h, 24, sampleRate);
    put32(h, 28, sampleRate * channels * 2);
    put16(h, 32, static_cast<quint16>(channels * 2));
    put16(h, 34, 16);
    std::copy_n("data", 4, h.data() + 36);
    put32(h, 40, zeroSizes ? 0 : data);
    return h;
}

Result<void> MeetingWavFile::save(const QByteArray& pcm, double sampleRate, int channels, const QString& path)
{
    QString error;
    std::unique_ptr<QFile> file = MeetingAudioFiles::createExclusive(path, &error);
    if (!file)
        return Error{0, error};
    const QByteArray bytes = header(pcm.size(), static_cast<quint32>(sampleRate), static_cast<quint16>(channels)) + pcm;
    if (file->write(bytes) != bytes.size() || !file->flush())
        return Error{0, file->errorString()};
    return {};
}

void MeetingWavFile::initialize(const QString& path)
{
    QString error;
    std::unique_ptr<QFile> file = MeetingAudioFiles::createExclusive(path, &error);
    if (!file) {
        // Whatever was open before is no longer ours to write.
        if (QFileInfo::exists(path))
            logLine(u"⚠️", kMeetingWavFileType, QStringLiteral("初始化 WAV 文件失败: ") + error);
        else
            logLine(u"⚠️", kMeetingWavFileType, u"无法创建 WAV 文件句柄");
        m_file.reset();
        m_path.clear();
        return;
    }
    m_file = std::move(file);
    m_path = path;
    m_dataSize = 0;
    const QByteArray h = header(0, m_sampleRate, m_channels, true);
    if (m_file->write(h) != h.size() || !m_file->flush()) {
        logLine(u"⚠️", kMeetingWavFileType, QStringLiteral("初始化 WAV 文件失败: ") + m_file->errorString());
        m_file.reset();
        m_path.clear();
        return;
    }
    logLine(u"✅", kMeetingWavFileType, QStringLiteral("WAV 文件已初始化: ") + path);
}

Result<qint64> MeetingWavFile::repairHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return Error{0, file.errorString()};
    const QByteArray head = file.read(headerSize);
    if (head.size() < qsizetype(headerSize) || !head.startsWith("RIFF") || head.mid(8, 8) != "WAVEfmt " ||
        head.mid(36, 4) != "data")
        return Error{0, QStringLiteral("不是有效的 WAV 文件")};
    const quint16 blockAlign = std::max<quint16>(1, qFromLittleEndian<quint16>(head.constData() + 32));
    qint64 data = file.size() - headerSize;
    data -= data % blockAlign;
    data = std::min(data, maxDataSize);
    if (!file.seek(4) || file.write(sizeBytes(static_cast<quint32>(data + 36))) != 4 || !file.seek(40) ||
        file.write(sizeBytes(static_cast<quint32>(data))) != 4)
        return Error{0, file.errorString()};
    if (!file.flush())
        return Error{0, file.errorString()};
    return data;
}

void MeetingWavFile::append(const QByteArray& pcm)
{
    if (!m_file)
        return;
    if (!m_file->seek(m_file->size()) || m_file->write(pcm) != pcm.size()) {
        logLine(u"⚠️", kMeetingWavFileType, QStringLiteral("追加音频数据到 WAV 文件失败: ") + m_file->errorString());
        return;
    }
    m_dataSize += pcm.size();
    if (m_dataSize % headerInterval < pcm.size())
        updateHeader();
}

void MeetingWavFile::updateHeader()
{
    if (!m_file)
        return;
    const auto data = static_cast<quint32>(std::min(m_dataSize, maxDataSize));
    const auto fail = [this] {
        logLine(u"⚠️", kMeetingWavFileType, QStringLiteral("更新 WAV 文件头失败: ") + m_file->errorString());
    };
    if (!m_file->seek(4) || m_file->write(sizeBytes(data + 36)) != 4)
        return fail();
    if (!m_file->seek(40) || m_file->write(sizeBytes(data)) != 4)
        return fail();
    if (!m_file->seek(m_file->size()))
        return fail();
}

void MeetingWavFile::close()
{
    if (!m_file)
        return;
    updateHeader();
    if (m_file->flush()) {
        logLine(u"✅", kMeetingWavFileType,
                QStringLiteral("WAV 文件已关闭并更新文件头，总大小: ") + QString::number(m_dataSize) +
                    QStringLiteral(" 字节"));
    } else {
        logLine(u"⚠️", kMeetingWavFileType, QStringLiteral("关闭 WAV 文件失败: ") + m_file->errorString());
    }
    m_file->close();
    m_file.reset();
    m_path.clear();
    m_dataSize = 0;
}

} // namespace tarno::meeting
