/*
 * Shows a list of scene change points as a horizontally scrolling strip that holds widgets only
 * for the stretch near the view. The slots run parallel to the points, with a null slot where no
 * tile exists. New points, scrolling and resizing all lead to the same steps: work out the wanted
 * index range, drop or keep tiles by it, and create missing ones in small batches continued by a
 * zero-interval timer. Frames come from the point itself or, failing that, from a shared image
 * source that reports when more are ready. The header and placeholder are switched separately from
 * the analyzing flag and the number of points.
 */
#include "video/screens/KeyFramesGridView.h"

#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "video/KeyFrameImages.h"
#include "video/screens/KeyFrameThumbnailView.h"
#include "video/screens/VideoScreenStyle.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarno::video {

using preferences::localized;
using preferences::localizedFormat;

namespace {

constexpr int kSpacing = 12;

} // namespace

KeyFramesGridView::KeyFramesGridView(const QList<SceneChangePoint>& changePoints, bool isAnalyzing,
                                     QWidget* parent)
    : QWidget(parent), m_isAnalyzing(isAnalyzing)
{
    setObjectName(QStringLiteral("keyFramesGrid"));
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new RoundedPanel(withOpacity(secondaryColor(), 0.05), 12, this);
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* symbol = new QLabel(card);
    symbol->setPixmap(videoSymbolPixmap(QStringLiteral("photo.on.rectangle"), text, 16));
    header->addWidget(symbol);
    auto* title = plainLabel(localized(u"检测到的关键帧"), card);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const QString secondary = QStringLiteral("color: %1;").arg(cssColor(secondaryColor()));
    m_busy = new QWidget(card);
    auto* busyLayout = new QHBoxLayout(m_busy);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->setSpacing(6);
    m_spinner = new BusyIndicator(12, m_busy);
    busyLayout->addWidget(m_spinner);
    auto* busyText = plainLabel(localized(u"分析中..."), m_busy);
    busyText->setObjectName(QStringLiteral("keyFramesBusyText"));
    busyText->setFont(caption);
    busyText->setStyleSheet(secondary);
    busyLayout->addWidget(busyText);
    header->addWidget(m_busy);
    m_count = plainLabel(QString(), card);
    m_count->setObjectName(QStringLiteral("keyFramesCount"));
    m_count->setFont(caption);
    m_count->setStyleSheet(secondary);
    header->addWidget(m_count);
    layout->addLayout(header);

    m_placeholder = new QWidget(card);
    m_placeholder->setObjectName(QStringLiteral("keyFramesPlaceholder"));
    m_placeholder->setFixedHeight(120);
    auto* band = new QVBoxLayout(m_placeholder);
    band->setSpacing(8);
    band->addStretch(1);
    auto* photo = new QLabel(m_placeholder);
    photo->setPixmap(videoSymbolPixmap(QStringLiteral("photo"), withOpacity(secondaryColor(), 0.5), 32));
    band->addWidget(photo, 0, Qt::AlignHCenter);
    auto* none = plainLabel(localized(u"暂未检测到关键帧"), m_placeholder);
    none->setStyleSheet(secondary);
    band->addWidget(none, 0, Qt::AlignHCenter);
    band->addStretch(1);
    layout->addWidget(m_placeholder);

    m_strip = new QScrollArea(card);
    m_strip->setObjectName(QStringLiteral("keyFramesStrip"));
    m_strip->setFixedHeight(140);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tiles stand at their places in a row as wide as all of them
    // would be, so that the scroll bar spans every point.
    m_strip->setWidgetResizable(false);
    m_row = new QWidget(m_strip);
    m_row->setObjectName(QStringLiteral("keyFramesRow"));
    m_strip->setWidget(m_row);
    // The row has to follow the viewport's height, which the scroll area does not do for a widget
    // that is not resizable; eventFilter handles it.
    m_strip->viewport()->installEventFilter(this);
    connect(m_strip->horizontalScrollBar(), &QScrollBar::valueChanged, this, &KeyFramesGridView::followView);
    layout->addWidget(m_strip);

    m_moreTiles.setSingleShot(true);
    // A zero interval fires once pending events have been handled, so input and painting get their
    // turn between batches.
    m_moreTiles.setInterval(0);
    connect(&m_moreTiles, &QTimer::timeout, this, &KeyFramesGridView::makeTiles);

    // Comes last because it uses the strip, the row, the labels and the timer set up above.
    setChangePoints(changePoints);
}

int KeyFramesGridView::tilePitch()
{
    // A tile's width hint is 120 plus 5 of shadow margin on both sides; with the spacing of 12 the
    // pitch is 142.
    return KeyFrameThumbnailView::tileSize.width() + 10 + kSpacing;
}

void KeyFramesGridView::setChangePoints(const QList<SceneChangePoint>& changePoints)
{
    // Tiles of points still listed and in view stay, moved into the new
    // order (a live run appends; its final list sorts the same points
    // anew); the others in view get theirs over the next turns.
    QHash<QUuid, KeyFrameThumbnailView*> byId;
    for (KeyFrameThumbnailView* tile : std::as_const(m_slots)) {
        if (tile)
            byId.insert(tile->point().id, tile);
    }
    // Points and slots are replaced together, before the row is resized. The resize can move the
    // scroll bar and so run followView, which relies on both lists having the same length.
    m_changePoints = changePoints;
    m_slots = QList<KeyFrameThumbnailView*>(changePoints.size(), nullptr);
    // There is no gap after the last tile: 100 points need 100 × 142 - 12 = 14188. The row is at
    // least as wide as the viewport.
    m_row->resize(std::max<int>(m_strip->viewport()->width(), int(changePoints.size()) * tilePitch() -
                                                                  (changePoints.isEmpty() ? 0 : kSpacing)),
                  m_strip->viewport()->height());
    // Read after the resize, since a shorter row can pull the scroll position back.
    const auto [first, last] = wantedRange();
    for (qsizetype i = first; i < last; ++i) {
        // take gives null for an id without a tile and removes the tiles it finds, so what remains
        // in byId afterwards is no longer wanted.
        if (KeyFrameThumbnailView* tile = byId.take(changePoints[i].id)) {
            m_slots[i] = tile;
            placeTile(i);
        }
    }
    for (KeyFrameThumbnailView* tile : std::as_const(byId)) {
        // deleteLater acts only once control is back in the event loop; hiding removes the tile
        // from sight at once.
        tile->hide();
        tile->deleteLater();
    }
    // The pending turn belonged to the old list. makeTiles creates the first batch right away and
    // starts the timer again if tiles are still missing.
    m_moreTiles.stop();
    makeTiles();
    refresh();
}

void KeyFramesGridView::setKeyFrameImages(KeyFrameImages* images)
{
    // Setting the same source again would otherwise connect imageReady twice.
    if (images == m_images)
        return;
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    // Null is accepted: frames already shown stay, and new tiles then have only their point's own
    // thumbnail.
    if (images)
        connect(images, &KeyFrameImages::imageReady, this, &KeyFramesGridView::fillFrames);
    fillFrames();
}

bool KeyFramesGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_strip->viewport() && event->type() == QEvent::Resize) {
        // The width only grows here, to fill a wider viewport; setChangePoints computed what the
        // tiles need.
        m_row->resize(std::max(m_strip->viewport()->width(), m_row->width()), m_strip->viewport()->height());
        for (qsizetype i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i])
                placeTile(i);
        }
        // A different width changes the wanted range even when the scroll position stays the same.
        followView();
    }
    // The base result is passed on, so the resize still reaches the viewport.
    return QWidget::eventFilter(watched, event);
}

// Turns scroll position into indices. At 1420 with a view 600 wide, first is 10 - 3 = 7 and last
// is 2020 / 142 = 14, plus 1 and 3, giving 18: the range [7, 18). Both ends are limited to the
// list, and first is held at or below last so that the range can be empty but not reversed.
std::pair<qsizetype, qsizetype> KeyFramesGridView::wantedRange() const
{
    const int left = m_strip->horizontalScrollBar()->value();
    const int width = std::max(1, m_strip->viewport()->width());
    const qsizetype first = std::max<qsizetype>(0, left / tilePitch() - tilesBeyondView);
    const qsizetype last =
        std::min<qsizetype>(m_slots.size(), (left + width) / tilePitch() + 1 + tilesBeyondView);
    return {std::min(first, last), last};
}

void KeyFramesGridView::followView()
{
    const auto [first, last] = wantedRange();
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i] && (i < first || i >= last)) {
            m_slots[i]->hide();
            m_slots[i]->deleteLater();
            m_slots[i] = nullptr;
        }
    }
    // A waiting timer will run makeTiles with the range of that moment. Calling it here too would
    // build another batch for each scroll step.
    if (!m_moreTiles.isActive())
        makeTiles();
}

QList<KeyFrameThumbnailView*> KeyFramesGridView::tiles() const
{
    QList<KeyFrameThumbnailView*> made;
    for (KeyFrameThumbnailView* tile : m_slots) {
        if (tile)
            made.append(tile);
    }
    return made;
}

// The slot must be filled. The x position depends on the index alone (index 3 stands at 426), so a
// reused tile only needs placing again after a reorder.
void KeyFramesGridView::placeTile(qsizetype index)
{
    KeyFrameThumbnailView* tile = m_slots[index];
    const QSize size = tile->sizeHint();
    tile->setGeometry(int(index) * tilePitch(), std::max(0, (m_row->height() - size.height()) / 2),
                      size.width(), size.height());
}

// Creates up to tilesPerTurn missing tiles from the left of the range. With 11 missing, three
// turns make 4, 4 and 3. The range is computed anew on each turn, so scrolling in between
// redirects the work.
void KeyFramesGridView::makeTiles()
{
    const auto [first, last] = wantedRange();
    int madeNow = 0;
    qsizetype i = first;
    for (; i < last && madeNow < tilesPerTurn; ++i) {
        if (m_slots[i])
            continue;
        const SceneChangePoint& point = m_changePoints[i];
        auto* tile = new KeyFrameThumbnailView(point, m_row);
        // Copied for the lambda, because the list that point refers to can be replaced while the
        // tile lives on.
        const double time = point.timestamp;
        connect(tile, &KeyFrameThumbnailView::tapped, this, [this, time] { Q_EMIT seekToTime(time); });
        m_slots[i] = tile;
        placeTile(i);
        if (!tile->hasFrame() && m_images) {
            if (const std::optional<QImage> frame = m_images->image(time))
                tile->setFrame(*frame);
        }
        // A child created after its parent was shown stays hidden until it is shown itself.
        tile->show();
        ++madeNow;
    }
    // Skips tiles that already exist after the batch, so another turn is scheduled only for a real
    // gap.
    while (i < last && m_slots[i])
        ++i;
    if (i < last)
        m_moreTiles.start();
}

// Runs on each imageReady and asks only for tiles still without a frame; a frame already shown is
// not replaced. Tiles made later ask for theirs in makeTiles.
void KeyFramesGridView::fillFrames()
{
    if (!m_images)
        return;
    for (KeyFrameThumbnailView* tile : std::as_const(m_slots)) {
        if (tile && !tile->hasFrame()) {
            if (const std::optional<QImage> frame = m_images->image(tile->point().timestamp))
                tile->setFrame(*frame);
        }
    }
}

void KeyFramesGridView::setAnalyzing(bool analyzing)
{
    m_isAnalyzing = analyzing;
    refresh();
}

void KeyFramesGridView::refresh()
{
    m_busy->setVisible(m_isAnalyzing);
    m_count->setVisible(!m_isAnalyzing);
    // Updated even while hidden, so the right count appears as soon as analyzing ends.
    m_count->setText(localizedFormat(u"共 %lld 个", {qlonglong(m_changePoints.size())}));
    m_count->setAccessibleName(m_count->text());
    m_placeholder->setVisible(m_changePoints.isEmpty());
    m_strip->setVisible(!m_changePoints.isEmpty());
}

} // namespace tarno::video
