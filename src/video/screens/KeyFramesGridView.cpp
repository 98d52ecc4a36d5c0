#include "video/screens/KeyFramesGridView.h"

#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "video/screens/KeyFrameThumbnailView.h"
#include "video/screens/VideoScreenStyle.h"

#include <QApplication>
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
    m_strip->setWidgetResizable(true);
    auto* rowHost = new QWidget(m_strip);
    m_row = new QHBoxLayout(rowHost);
    m_row->setContentsMargins(0, 4, 0, 4);
    m_row->setSpacing(12);
    m_row->addStretch(1);
    m_strip->setWidget(rowHost);
    layout->addWidget(m_strip);

    m_moreTiles.setSingleShot(true);
    m_moreTiles.setInterval(0);
    connect(&m_moreTiles, &QTimer::timeout, this, &KeyFramesGridView::makeTiles);

    setChangePoints(changePoints);
}

void KeyFramesGridView::setChangePoints(const QList<SceneChangePoint>& changePoints)
{
    // Tiles of points still listed stay, moved into the new order (a live run
    // appends; its final list sorts the same points anew); the points without
    // one get theirs over the next turns.
    QHash<QUuid, KeyFrameThumbnailView*> byId;
    byId.reserve(m_made);
    for (KeyFrameThumbnailView* tile : std::as_const(m_slots)) {
        if (tile)
            byId.insert(tile->point().id, tile);
    }
    const QList<KeyFrameThumbnailView*> before = tiles();
    m_slots = QList<KeyFrameThumbnailView*>(changePoints.size(), nullptr);
    QList<KeyFrameThumbnailView*> kept;
    kept.reserve(byId.size());
    for (qsizetype i = 0; i < changePoints.size(); ++i) {
        if (KeyFrameThumbnailView* tile = byId.take(changePoints[i].id)) {
            m_slots[i] = tile;
            kept.append(tile);
        }
    }
    for (KeyFrameThumbnailView* tile : std::as_const(byId)) {
        m_row->removeWidget(tile);
        tile->deleteLater();
    }
    if (kept != before.first(std::min(kept.size(), before.size()))) {
        // Taken out and put back in one pass; the stretch stays last.
        while (m_row->count() > 1)
            delete m_row->takeAt(0);
        for (int i = 0; i < kept.size(); ++i)
            m_row->insertWidget(i, kept[i], 0, Qt::AlignVCenter);
    }
    m_made = kept.size();
    m_next = 0;
    m_madeBeforeNext = 0;
    m_changePoints = changePoints;
    m_moreTiles.stop();
    makeTiles();
    refresh();
}

QList<KeyFrameThumbnailView*> KeyFramesGridView::tiles() const
{
    QList<KeyFrameThumbnailView*> made;
    made.reserve(m_made);
    for (KeyFrameThumbnailView* tile : m_slots) {
        if (tile)
            made.append(tile);
    }
    return made;
}

void KeyFramesGridView::makeTiles()
{
    QWidget* host = m_strip->widget();
    int madeNow = 0;
    for (; m_next < m_slots.size() && madeNow < tilesPerTurn; ++m_next) {
        if (!m_slots[m_next]) {
            const SceneChangePoint& point = m_changePoints[m_next];
            auto* tile = new KeyFrameThumbnailView(point, host);
            const double time = point.timestamp;
            connect(tile, &KeyFrameThumbnailView::tapped, this, [this, time] { Q_EMIT seekToTime(time); });
            m_row->insertWidget(int(m_madeBeforeNext), tile, 0, Qt::AlignVCenter);
            m_slots[m_next] = tile;
            ++m_made;
            ++madeNow;
        }
        ++m_madeBeforeNext;
    }
    if (m_made < m_slots.size())
        m_moreTiles.start();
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
    m_count->setText(localizedFormat(u"共 %lld 个", {qlonglong(m_changePoints.size())}));
    m_count->setAccessibleName(m_count->text());
    m_placeholder->setVisible(m_changePoints.isEmpty());
    m_strip->setVisible(!m_changePoints.isEmpty());
}

} // namespace tarno::video
