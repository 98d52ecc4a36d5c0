#include "video/screens/VideoInfoCard.h"

#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "video/screens/VideoScreenStyle.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace tarno::video {

using preferences::localized;
using preferences::localizedFormat;

QString fileSizeText(qint64 bytes)
{
    // The card names no bytes: a small file still reads in kilobytes.
    if (bytes < 1000)
        return QLocale().toString(std::max<qint64>(bytes, 0) / 1000.0, 'f', bytes > 0 ? 1 : 0) +
               QStringLiteral(" kB");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString audioTrackText(const AudioTrackInfo& track)
{
    const QString channels =
        track.channels ? localizedFormat(u"%lld 声道", {*track.channels}) : localized(u"未知");
    return QString::number(track.sampleRate, 'f', 0) + QStringLiteral(u" Hz · ") + channels;
}

VideoInfoCard::VideoInfoCard(const VideoInfo& info, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoInfoCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    RoundedPanel* card = cardFrame(this);
    outer->addWidget(card);
    auto* layout = static_cast<QVBoxLayout*>(card->layout());
    layout->setSpacing(12);

    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(videoSymbolPixmap(QStringLiteral("info.circle.fill"), palette().color(QPalette::WindowText), 16));
    heading->addWidget(icon);
    auto* title = plainLabel(localized(u"视频信息"), card);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    heading->addWidget(title);
    heading->addStretch(1);
    layout->addLayout(heading);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(8);
    int row = 0;
    auto addRow = [&](const QString& name, const QString& value, const QString& id) {
        auto* n = plainLabel(name, card);
        n->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
        auto* v = plainLabel(value, card);
        v->setObjectName(id);
        v->setAccessibleName(name + QStringLiteral(" ") + value);
        grid->addWidget(n, row, 0);
        grid->addWidget(v, row, 1);
        ++row;
    };
    addRow(localized(u"时长"), info.formattedDuration(), QStringLiteral("infoDuration"));
    addRow(localized(u"分辨率"), info.resolutionText(), QStringLiteral("infoResolution"));
    addRow(localized(u"帧率"), QString::number(info.frameRate, 'f', 2) + QStringLiteral(" fps"),
           QStringLiteral("infoFrameRate"));
    addRow(localized(u"文件大小"), fileSizeText(info.fileSize), QStringLiteral("infoFileSize"));
    if (!info.audioTracks.isEmpty()) {
        auto* line = new QFrame(card);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setStyleSheet(QStringLiteral("color: %1; margin: 4px 0;").arg(cssColor(withOpacity(secondaryColor(), 0.4))));
        grid->addWidget(line, row++, 0, 1, 2);
        for (int i = 0; i < info.audioTracks.size(); ++i)
            addRow(localizedFormat(u"音频轨道 %lld", {i + 1}), audioTrackText(info.audioTracks.at(i)),
                   QStringLiteral("infoAudioTrack%1").arg(i + 1));
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
}

} // namespace tarno::video
