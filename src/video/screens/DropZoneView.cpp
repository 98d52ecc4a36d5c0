/*
 * Draws the drop area and turns drops, links and button clicks into calls on the view model. Two
 * kinds of state drive its look. Whether a drag hovers over it is kept here and set through
 * setTargeted, which updates the text, icon and frame and starts a short bounce. The download
 * state stays in the view model, and refresh reads it again after each state change, each edit of
 * the link and each showing. The constructor builds all the widgets first and then runs both once
 * for the starting look.
 */
#include "video/screens/DropZoneView.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "platform/screens/BusyIndicator.h"
#include "video/DroppedFiles.h"
#include "video/PercentText.h"
#include "video/VideoProcessorViewModel.h"
#include "video/screens/VideoScreenStyle.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace tarno::video {

using preferences::localized;
using preferences::localizedFormat;

namespace {

QColor accentColor(const QWidget* widget)
{
    return widget->palette().color(QPalette::Highlight);
}

// Makes a centred, wholly grey caption whose point size is the label's own size times scale.
QLabel* secondary(const QString& text, double scale, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

DropZoneView::DropZoneView(VideoProcessorViewModel& viewModel, std::function<void()> chooseFiles, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_chooseFiles(std::move(chooseFiles))
{
    setObjectName(QStringLiteral("dropZone"));
    setAcceptDrops(true);
    auto* margin = new QVBoxLayout(this);
    // The content sits 56 px in from the edge: 32 outside the dashed frame and 24 inside it.
    margin->setContentsMargins(32 + 24, 32 + 24, 32 + 24, 32 + 24);
    margin->setSpacing(24);
    margin->addStretch(1);

    // Invitation.
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("dropZoneIcon"));
    m_icon->setFixedSize(100, 100);
    m_icon->setAlignment(Qt::AlignCenter);
    margin->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_title = plainLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("dropZoneTitle"));
    QFont title = m_title->font();
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setWeight(QFont::Medium);
    m_title->setFont(title);
    m_title->setAlignment(Qt::AlignCenter);
    auto* invitation = new QVBoxLayout;
    invitation->setSpacing(6);
    invitation->addWidget(m_title);
    invitation->addWidget(secondary(localized(u"支持 MP4、MOV、AVI、MKV、FLV 等格式"), 0.95, this));
    margin->addLayout(invitation);

    // Link.
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(8);
    m_link = new QLineEdit(this);
    m_link->setObjectName(QStringLiteral("videoLinkField"));
    m_link->setPlaceholderText(localized(u"粘贴视频链接（抖音、快手、B站等）"));
    m_link->setAccessibleName(m_link->placeholderText());
    // Leaves 412 px for the field: a total of 500, the maximum width of the progress bar, less the
    // spacing of 8 and 80 for the button.
    m_link->setMaximumWidth(500 - 8 - 80);
    linkRow->addStretch(1);
    linkRow->addWidget(m_link, 1);
    m_download = symbolButton(QStringLiteral("arrow.down.circle.fill"), localized(u"下载"), this);
    m_download->setObjectName(QStringLiteral("videoLinkDownload"));
    m_download->setToolTip(localized(u"从链接下载视频"));
    m_download->setDefault(false);
    // Inside a dialog an auto-default button could also be pressed by Return, which the link field
    // already handles through returnPressed.
    m_download->setAutoDefault(false);
    linkRow->addWidget(m_download);
    m_downloadSpinner = new BusyIndicator(16, this);
    m_downloadSpinner->hide();
    linkRow->addWidget(m_downloadSpinner);
    linkRow->addStretch(1);
    margin->addLayout(linkRow);

    m_downloading = new QWidget(this);
    auto* downloadingLayout = new QVBoxLayout(m_downloading);
    downloadingLayout->setContentsMargins(0, 0, 0, 0);
    downloadingLayout->setSpacing(4);
    m_downloadBar = new QProgressBar(m_downloading);
    m_downloadBar->setObjectName(QStringLiteral("downloadProgress"));
    // A thousand steps let the bar move by tenths of a percent, finer than the whole percent in
    // the caption.
    m_downloadBar->setRange(0, 1000);
    m_downloadBar->setTextVisible(false);
    m_downloadBar->setMaximumWidth(500);
    downloadingLayout->addWidget(m_downloadBar, 0, Qt::AlignHCenter);
    m_downloadCaption = secondary(QString(), 0.85, m_downloading);
    m_downloadCaption->setObjectName(QStringLiteral("downloadCaption"));
    downloadingLayout->addWidget(m_downloadCaption);
    margin->addWidget(m_downloading);

    m_fetching = new QWidget(this);
    auto* fetchingLayout = new QHBoxLayout(m_fetching);
    fetchingLayout->setContentsMargins(0, 0, 0, 0);
    fetchingLayout->setSpacing(8);
    fetchingLayout->addStretch(1);
    fetchingLayout->addWidget(new BusyIndicator(14, m_fetching));
    auto* fetchingText = secondary(localized(u"正在获取视频信息..."), 0.85, m_fetching);
    fetchingText->setObjectName(QStringLiteral("fetchingCaption"));
    fetchingLayout->addWidget(fetchingText);
    fetchingLayout->addStretch(1);
    margin->addWidget(m_fetching);

    margin->addWidget(secondary(localized(u"支持抖音、快手、B站、微博、Twitter、Instagram、TikTok 等平台"), 0.75, this));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(withOpacity(secondaryColor(), 0.4))));
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(40, 0, 40, 0);
    dividerRow->addWidget(divider);
    margin->addLayout(dividerRow);

    // Files. Ctrl+O is the window's own open action, which runs the same
    // panel: a second shortcut here would make both ambiguous.
    auto* choose = symbolButton(QStringLiteral("folder"), localized(u"选择文件"), this);
    choose->setObjectName(QStringLiteral("dropZoneChooseFile"));
    choose->setMinimumWidth(180);
    choose->setMinimumHeight(36);
    margin->addWidget(choose, 0, Qt::AlignHCenter);
    m_openLast = symbolButton(QStringLiteral("clock.arrow.circlepath"), localized(u"打开上次的文件"), this);
    m_openLast->setObjectName(QStringLiteral("dropZoneOpenLast"));
    m_openLast->setFlat(true);
    margin->addWidget(m_openLast, 0, Qt::AlignHCenter);
    margin->addStretch(1);

    m_bounce = new QVariantAnimation(this);
    m_bounce->setDuration(300);
    // The symbol grows from 40 to 50 at the halfway point, 150 ms, and returns to 40, the size
    // setTargeted draws at rest.
    m_bounce->setKeyValueAt(0, 40.0);
    m_bounce->setKeyValueAt(0.5, 50.0);
    m_bounce->setKeyValueAt(1, 40.0);
    connect(m_bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant& size) {
        // The state is read on each step, so the symbol and colour follow a drag that leaves
        // during the bounce.
        const QString symbol = m_isTargeted ? QStringLiteral("arrow.down.doc.fill") : QStringLiteral("video.fill");
        const QColor ink = m_isTargeted ? accentColor(this) : secondaryColor();
        m_icon->setPixmap(videoSymbolPixmap(symbol, ink, qRound(size.toDouble())));
    });

    connect(m_link, &QLineEdit::textChanged, this, &DropZoneView::refresh);
    connect(m_link, &QLineEdit::returnPressed, this, &DropZoneView::startDownload);
    connect(m_download, &QPushButton::clicked, this, &DropZoneView::startDownload);
    connect(choose, &QPushButton::clicked, this, [this] {
        // An empty function is allowed, and the button then does nothing.
        if (m_chooseFiles)
            m_chooseFiles();
    });
    connect(m_openLast, &QPushButton::clicked, this, [this] {
        // Asked for at the click rather than when the button was shown, so a file remembered or
        // forgotten since then counts.
        if (const std::optional<QUrl> last = m_viewModel.lastVideoURL())
            m_viewModel.selectVideo(*last);
    });
    connect(&m_viewModel, &VideoProcessorViewModel::downloadStateChanged, this, &DropZoneView::refresh);
    // The flag is already false, so this sets the first title and icon without starting the
    // bounce.
    setTargeted(false);
    refresh();
}

// Fetching the information counts as busy as well as the download itself, so the link cannot be
// submitted again between the two steps.
bool DropZoneView::busy() const
{
    const auto kind = m_viewModel.downloadState().kind();
    return kind == DownloadState::Case::fetchingInfo || kind == DownloadState::Case::downloading;
}

// Return in the field and the download button both end here. The disabled button does not stop
// Return, so the conditions are checked again.
void DropZoneView::startDownload()
{
    // Return while a download runs would start a second one.
    if (m_link->text().isEmpty() || busy())
        return;
    m_viewModel.downloadFromLink(m_link->text());
}

void DropZoneView::refresh()
{
    const DownloadState& state = m_viewModel.downloadState();
    const bool running = busy();
    m_download->setEnabled(!m_link->text().isEmpty() && !running);
    // The button and the spinner take turns in the same place in the row.
    m_download->setVisible(!running);
    m_downloadSpinner->setVisible(running);
    m_downloading->setVisible(state.kind() == DownloadState::Case::downloading);
    m_fetching->setVisible(state.kind() == DownloadState::Case::fetchingInfo);
    if (state.kind() == DownloadState::Case::downloading) {
        const double fraction = state.fraction();
        // The clamp keeps the bar within its range. A fraction of 0.4567 gives 456, and 1.2 gives
        // 1000.
        m_downloadBar->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
        m_downloadCaption->setText(localizedFormat(u"下载中... %lld%%", {wholePercent(fraction)}));
        m_downloadBar->setAccessibleName(m_downloadCaption->text());
    }
    // Nothing connected here announces a change of the last file, so its button is only brought up
    // to date when refresh runs.
    m_openLast->setVisible(m_viewModel.lastVideoURL().has_value());
}

// Text, disc and icon are set even when the state stays the same, since the constructor relies on
// that for the first look. Only a real change plays the bounce.
void DropZoneView::setTargeted(bool targeted)
{
    const bool changed = m_isTargeted != targeted;
    m_isTargeted = targeted;
    m_title->setText(targeted ? localized(u"松开以添加视频") : localized(u"拖拽视频文件到这里"));
    m_title->setAccessibleName(m_title->text());
    const QColor disc = targeted ? withOpacity(accentColor(this), 0.1) : withOpacity(secondaryColor(), 0.08);
    m_icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 50px;").arg(cssColor(disc)));
    const QString symbol = targeted ? QStringLiteral("arrow.down.doc.fill") : QStringLiteral("video.fill");
    m_icon->setPixmap(videoSymbolPixmap(symbol, targeted ? accentColor(this) : secondaryColor(), 40));
    if (changed) {
        // Starting an animation that is already running has no effect, so it is stopped first to
        // begin again from 40.
        m_bounce->stop();
        m_bounce->start();
    }
    // The frame and its tint are painted from the flag, so they need a repaint of their own.
    update();
}

void DropZoneView::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag without URLs is refused before the highlight is set. Qt then sends this widget no
    // drop for it.
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    // Acceptance here is what lets the later drop reach dropEvent.
    event->acceptProposedAction();
    setTargeted(true);
}

void DropZoneView::dragLeaveEvent(QDragLeaveEvent*)
{
    setTargeted(false);
}

void DropZoneView::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    // A drop is not followed by a leave event, so the highlight has to be cleared here, before the
    // files are handed over.
    setTargeted(false);
    m_viewModel.handleDroppedURLs(collectDroppedFileURLs(event->mimeData()));
}

void DropZoneView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is the outer margin of 32 plus 1, half the pen's width, so the outer edge of the
    // line falls exactly on the margin.
    const QRectF frame = QRectF(rect()).adjusted(33, 33, -33, -33);
    if (m_isTargeted) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(accentColor(this), 0.05));
        p.drawRoundedRect(frame, 10, 10);
    }
    QPen pen(m_isTargeted ? accentColor(this) : withOpacity(secondaryColor(), 0.3), 2, Qt::CustomDashLine, Qt::FlatCap,
             Qt::MiterJoin);
    // Dash lengths count in pen widths: with a 2 px pen this gives dashes of 8 px and gaps of 4
    // px.
    pen.setDashPattern({4, 2});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 10, 10);
}

void DropZoneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up with a last file that changed while the view was hidden.
    refresh();
}

} // namespace tarno::video
