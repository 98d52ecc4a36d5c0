#include "video/screens/VideoItemRow.h"

#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/FileManagerReveal.h"
#include "preferences/L10n.h"
#include "video/PercentText.h"
#include "video/VideoItem.h"
#include "video/VideoListViewModel.h"
#include "video/screens/VideoScreenStyle.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::video {

using preferences::localized;

namespace {

QPixmap roundedCrop(const QImage& image, QSize size, double radius)
{
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    p.setClipPath(clip);
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPointF((size.width() - scaled.width()) / 2.0, (size.height() - scaled.height()) / 2.0), scaled);
    return out;
}

QLabel* stateLabel(const QString& symbol, const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<span style=\"color:%1\">%2</span>").arg(cssColor(color), text));
    label->setAccessibleName(text);
    label->setObjectName(symbol);
    return label;
}

} // namespace

VideoItemRow::VideoItemRow(VideoItem& item, VideoListViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_item(item), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("videoItemRow"));
    const QString name = QFileInfo(item.url().toLocalFile()).fileName();
    setAccessibleName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("videoItemCheck"));
    m_check->setAccessibleName(name);
    row->addWidget(m_check);

    auto* thumb = new QWidget(this);
    thumb->setFixedSize(kRowThumbnailSize);
    m_thumbnail = new QLabel(thumb);
    m_thumbnail->setGeometry(QRect(QPoint(0, 0), kRowThumbnailSize));
    m_thumbnail->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;")
                                   .arg(cssColor(withOpacity(secondaryColor(), 0.12))));
    m_thumbnailSpinner = new BusyIndicator(14, thumb);
    m_thumbnailSpinner->move(40 - 7, 30 - 7);
    row->addWidget(thumb);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* file = plainLabel(name, this);
    file->setObjectName(QStringLiteral("videoItemName"));
    file->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(file);
    m_facts = plainLabel(QString(), this);
    m_facts->setObjectName(QStringLiteral("videoItemFacts"));
    m_facts->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    texts->addWidget(m_facts);

    m_processingLine = new QWidget(this);
    auto* processing = new QHBoxLayout(m_processingLine);
    processing->setContentsMargins(0, 0, 0, 0);
    processing->setSpacing(8);
    processing->addWidget(new BusyIndicator(12, m_processingLine));
    m_status = plainLabel(QString(), m_processingLine);
    m_status->setObjectName(QStringLiteral("videoItemStatus"));
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    processing->addWidget(m_status);
    processing->addStretch(1);
    m_percent = plainLabel(QString(), m_processingLine);
    m_percent->setObjectName(QStringLiteral("videoItemPercent"));
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_percent->setFont(digits);
    processing->addWidget(m_percent);
    texts->addWidget(m_processingLine);
    m_completed = stateLabel(QStringLiteral("videoItemCompleted"), localized(u"已完成"), systemGreen(), this);
    texts->addWidget(m_completed);
    m_failed = stateLabel(QStringLiteral("videoItemFailed"), localized(u"失败"), systemRed(), this);
    texts->addWidget(m_failed);
    // Why a video failed, or what a finished one left out.
    m_reason = plainLabel(QString(), this);
    m_reason->setObjectName(QStringLiteral("videoItemReason"));
    m_reason->setWordWrap(true);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_reason->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    texts->addWidget(m_reason);
    row->addLayout(texts, 1);

    m_open = symbolButton(QStringLiteral("folder"), localized(u"打开"), this);
    m_open->setObjectName(QStringLiteral("videoItemOpen"));
    m_open->setFlat(true);
    m_open->setToolTip(localized(u"打开保存位置"));
    row->addWidget(m_open);
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("videoItemRemove"));
    m_remove->setAutoRaise(true);
    m_remove->setIcon(videoSymbol(QStringLiteral("xmark.circle.fill"), secondaryColor(), 16));
    m_remove->setToolTip(localized(u"移除"));
    m_remove->setAccessibleName(localized(u"移除"));
    row->addWidget(m_remove);

    auto* opacity = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacity);

    connect(m_check, &QCheckBox::toggled, this, [this](bool on) { m_item.setSelected(on); });
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_item.outputDirectory())
            revealInFileManager(*m_item.outputDirectory());
    });
    connect(m_remove, &QToolButton::clicked, this, [this] { m_viewModel.removeItem(&m_item); });
    for (auto signal : {&VideoItem::videoInfoChanged, &VideoItem::previewImageChanged, &VideoItem::isSelectedChanged,
                        &VideoItem::processingStateChanged, &VideoItem::progressChanged,
                        &VideoItem::processingStatusChanged, &VideoItem::outputDirectoryChanged,
                        &VideoItem::completionNoteChanged})
        connect(&m_item, signal, this, &VideoItemRow::refresh);
    connect(&m_viewModel, &VideoListViewModel::isProcessingChanged, this, &VideoItemRow::refresh);
    refresh();
}

void VideoItemRow::refresh()
{
    const bool running = m_viewModel.isProcessing();
    {
        const QSignalBlocker block(m_check);
        m_check->setChecked(m_item.isSelected());
    }
    m_check->setEnabled(!running);
    m_remove->setEnabled(!running);
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(m_item.isSelected() ? 1.0 : 0.6);

    if (m_item.previewImage() && !m_item.previewImage()->isNull()) {
        m_thumbnail->setStyleSheet(QString());
        m_thumbnail->setPixmap(roundedCrop(*m_item.previewImage(), kRowThumbnailSize, 6));
        m_thumbnailSpinner->hide();
    }
    // One state a row: its facts, why they could not be read, or that they
    // are on their way; a failed run's reason stands alone.
    const auto state = m_item.processingState().kind();
    if (m_item.videoInfo())
        m_facts->setText(m_item.videoInfo()->formattedDuration() + QStringLiteral(" · ") +
                         m_item.videoInfo()->resolutionText());
    else if (state == VideoProcessingState::Case::failed)
        m_facts->clear();
    else if (!m_item.videoInfoError().isEmpty())
        m_facts->setText(m_item.videoInfoError());
    else
        m_facts->setText(localized(u"加载中..."));
    // No frame is on its way from a file that could not be read.
    if (!m_item.videoInfo() && (state == VideoProcessingState::Case::failed || !m_item.videoInfoError().isEmpty()))
        m_thumbnailSpinner->hide();
    m_facts->setAccessibleName(m_facts->text());
    m_facts->setVisible(!m_facts->text().isEmpty());

    m_processingLine->setVisible(state == VideoProcessingState::Case::processing);
    m_status->setText(m_item.processingStatus());
    m_percent->setText(percentText(m_item.progress()));
    m_completed->setVisible(state == VideoProcessingState::Case::completed);
    m_failed->setVisible(state == VideoProcessingState::Case::failed);
    QString reason;
    if (state == VideoProcessingState::Case::failed)
        reason = batchFailureText(m_item.processingState().error());
    else if (state == VideoProcessingState::Case::completed) {
        QStringList lines = m_item.completionNote().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = localized(line);
        reason = lines.join(QLatin1Char('\n'));
    }
    m_reason->setText(reason);
    m_reason->setAccessibleName(reason);
    m_reason->setVisible(!reason.isEmpty());
    m_open->setVisible(state == VideoProcessingState::Case::completed && m_item.outputDirectory());
}

void VideoItemRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(palette().color(QPalette::Mid), 0.18));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace tarno::video
