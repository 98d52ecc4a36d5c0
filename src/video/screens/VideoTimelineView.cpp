#include "video/screens/VideoTimelineView.h"

#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "video/screens/ChangePointRow.h"
#include "video/screens/VideoScreenStyle.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tarno::video {

using preferences::localized;
using preferences::localizedFormat;

namespace {

constexpr qsizetype kRowBatch = 40;

bool usableDuration(double duration)
{
    return std::isfinite(duration) && duration > 0;
}

// The track behind the ruler and the markers, which lay themselves out by
// the area's width.
class TimelineArea final : public QWidget
{
public:
    TimelineArea(double duration, QWidget* parent) : QWidget(parent), m_duration(duration)
    {
        setObjectName(QStringLiteral("timelineArea"));
        setFixedHeight(VideoTimelineView::timelineHeight + VideoTimelineView::markerHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        for (double t : timelineRulerTimes(duration)) {
            auto* label = plainLabel(timelineRulerText(t), this);
            label->setObjectName(QStringLiteral("timelineRulerLabel"));
            QFont small = label->font();
            small.setPointSizeF(small.pointSizeF() * 0.8);
            label->setFont(small);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
            label->adjustSize();
            m_labels.append({t, label});
        }
    }

    void addMarker(QWidget* marker, double timestamp)
    {
        m_markers.append({timestamp, marker});
        marker->move(qRound(xOf(timestamp) - marker->width() / 2.0), 0);
    }

    double xOf(double t) const { return usableDuration(m_duration) ? t / m_duration * width() : 0; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int mid = height() / 2;
        // The first and last labels stay inside the area rather than half cut.
        for (const auto& [t, label] : m_labels)
            label->move(std::clamp(qRound(xOf(t) - label->width() / 2.0), 0, std::max(0, width() - label->width())),
                        mid + 6);
        for (const auto& [t, marker] : m_markers)
            marker->move(qRound(xOf(t) - marker->width() / 2.0), 0);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double top = (height() - VideoTimelineView::timelineHeight) / 2.0;
        p.setBrush(withOpacity(secondaryColor(), 0.1));
        p.drawRoundedRect(QRectF(0, top, width(), VideoTimelineView::timelineHeight), 4, 4);
        p.setBrush(withOpacity(secondaryColor(), 0.3));
        for (const auto& [t, label] : m_labels)
            p.drawRect(QRectF(xOf(t) - 0.5, height() / 2.0 - 6, 1, 8));
    }

private:
    double m_duration;
    QList<std::pair<double, QLabel*>> m_labels;
    QList<std::pair<double, QWidget*>> m_markers;
};

// The frameless card above a marker: the key frame, its time and the
// change's size. A pop-up window, since a widget cannot paint outside
// its parent.
QWidget* makeHoverCard(const SceneChangePoint& point, QWidget* owner)
{
    auto* card = new QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    card->setObjectName(QStringLiteral("timelineHoverCard"));
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    card->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto* image = new QLabel(card);
    const QImage fitted = point.thumbnailImage->scaled(200, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image->setPixmap(QPixmap::fromImage(fitted));
    image->setAlignment(Qt::AlignCenter);
    image->setFixedSize(200, 150);
    layout->addWidget(image);
    auto* time = plainLabel(point.formattedTime(), card);
    time->setObjectName(QStringLiteral("hoverCardTime"));
    time->setAlignment(Qt::AlignCenter);
    QFont medium = time->font();
    medium.setWeight(QFont::Medium);
    time->setFont(medium);
    layout->addWidget(time);
    const double percent = point.changeIntensity * 100;
    auto* change =
        plainLabel(localizedFormat(u"差异: %@",
                                   {QString::number(std::isfinite(percent) ? percent : 0.0, 'f', 1) + u'%'}),
                   card);
    change->setObjectName(QStringLiteral("hoverCardChange"));
    change->setAlignment(Qt::AlignCenter);
    change->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    layout->addWidget(change);
    card->adjustSize();
    return card;
}

// The list's scroll area: as tall as its rows, up to a cap.
class CappedScrollArea final : public QScrollArea
{
public:
    CappedScrollArea(int cap, QWidget* parent) : QScrollArea(parent), m_cap(cap)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const int content = widget() ? widget()->sizeHint().height() : 0;
        return {QScrollArea::sizeHint().width(), std::min(m_cap, content + 2 * frameWidth())};
    }

private:
    int m_cap;
};

} // namespace

// One point's marker: the line across the track and its head; a click
// seeks, the pointer resting on it shows the hover card.
class TimelineMarker final : public QAbstractButton
{
public:
    TimelineMarker(VideoTimelineView* timeline, const SceneChangePoint& point, QWidget* parent)
        : QAbstractButton(parent), m_timeline(timeline), m_point(point)
    {
        setObjectName(QStringLiteral("timelineMarker"));
        setAccessibleName(point.formattedTime());
        setToolTip(point.formattedTime());
        setCursor(Qt::PointingHandCursor);
        const bool frame = point.thumbnailImage && !point.thumbnailImage->isNull();
        setFixedSize(frame ? VideoTimelineView::thumbnailSize + 4 : 16,
                     VideoTimelineView::timelineHeight + VideoTimelineView::markerHeight);
        connect(this, &QAbstractButton::clicked, timeline,
                [timeline, t = point.timestamp] { Q_EMIT timeline->seekToTime(t); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double top = (height() - VideoTimelineView::timelineHeight) / 2.0;
        const double cx = width() / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(systemBlue());
        p.drawRect(QRectF(cx - 1, top, 2, VideoTimelineView::timelineHeight));
        if (m_point.thumbnailImage && !m_point.thumbnailImage->isNull()) {
            const double s = VideoTimelineView::thumbnailSize;
            const QRectF head(cx - s / 2, top - s / 2 + 4, s, s);
            QPainterPath clip;
            clip.addRoundedRect(head, 6, 6);
            p.save();
            p.setClipPath(clip);
            // Scaled once: a long video's timeline repaints many markers.
            if (m_head.isNull())
                m_head = m_point.thumbnailImage->scaled(head.size().toSize(), Qt::KeepAspectRatioByExpanding,
                                                        Qt::SmoothTransformation);
            p.drawImage(QPointF(head.center().x() - m_head.width() / 2.0, head.center().y() - m_head.height() / 2.0),
                        m_head);
            p.restore();
            p.setPen(QPen(systemBlue(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(head.adjusted(1, 1, -1, -1), 6, 6);
        } else {
            p.setPen(QPen(Qt::white, 2));
            p.drawEllipse(QPointF(cx, top), 6, 6);
        }
    }

    void enterEvent(QEnterEvent*) override { m_timeline->setHovered(m_point, this); }
    void leaveEvent(QEvent*) override { m_timeline->setHovered(std::nullopt, nullptr); }

private:
    VideoTimelineView* m_timeline;
    SceneChangePoint m_point;
    QImage m_head;
};

QString timelineRulerText(double seconds)
{
    // To a tenth of a second: a whole-second label on a tick at 2.4 s read
    // "2s" and stood right of a change at 2.0 s.
    const long long tenths = std::isfinite(seconds) ? std::llround(std::max(0.0, seconds) * 10) : 0;
    const long long s = tenths / 10;
    const QString fraction = tenths % 10 ? QLatin1Char('.') + QString::number(tenths % 10) : QString();
    if (s < 60)
        return QString::number(s) + fraction + QLatin1Char('s');
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')) + fraction;
}

QList<double> timelineRulerTimes(double duration)
{
    if (!usableDuration(duration))
        return {};
    const double n = std::clamp(std::trunc(duration / 10), 5.0, 10.0);
    const int count = static_cast<int>(n);
    const double interval = duration / count;
    QList<double> times;
    for (int i = 0; i <= count; ++i)
        times.append(i * interval);
    return times;
}

VideoTimelineView::VideoTimelineView(double duration, QList<SceneChangePoint> changePoints, QWidget* parent)
    : QWidget(parent), m_duration(duration), m_changePoints(std::move(changePoints))
{
    setObjectName(QStringLiteral("videoTimeline"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    RoundedPanel* panel = cardFrame(this);
    outer->addWidget(panel);
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(panel);
    icon->setPixmap(videoSymbolPixmap(QStringLiteral("waveform.path"), palette().color(QPalette::WindowText), 16));
    header->addWidget(icon);
    auto* title = plainLabel(localized(u"画面变更检测"), panel);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    if (!m_changePoints.isEmpty()) {
        m_count = plainLabel(QString(), panel);
        m_count->setObjectName(QStringLiteral("timelineCount"));
        m_count->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
        showCount();
        header->addWidget(m_count);
    }
    layout->addLayout(header);

    if (m_changePoints.isEmpty()) {
        auto* none = plainLabel(localized(u"未检测到画面变更"), panel);
        none->setObjectName(QStringLiteral("timelineEmpty"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 20, 0, 20);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
        layout->addWidget(none);
        return;
    }

    auto* area = new TimelineArea(duration, panel);
    m_area = area;
    // Without a usable duration no position can be computed: the track
    // stays, ruler and markers do not.
    addMarkers(0);
    layout->addWidget(area);

    auto* scroll = new CappedScrollArea(300, panel);
    scroll->setObjectName(QStringLiteral("timelineList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 8, 0, 8);
    m_rows->setSpacing(8);
    m_rows->addStretch(1);
    scroll->setWidget(list);
    m_list = scroll;
    layout->addWidget(scroll);
    makeRows(kRowBatch);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar* bar = m_list->verticalScrollBar();
        if (value >= bar->maximum() - m_list->viewport()->height())
            makeRows(m_rowsMade + kRowBatch);
    });
}

void VideoTimelineView::addMarkers(qsizetype from)
{
    // Without a usable duration no position can be computed: the track
    // stays, ruler and markers do not.
    if (!m_area || !usableDuration(m_duration))
        return;
    auto* area = static_cast<TimelineArea*>(m_area);
    for (qsizetype i = from; i < m_changePoints.size(); ++i) {
        auto* marker = new TimelineMarker(this, m_changePoints[i], area);
        area->addMarker(marker, m_changePoints[i].timestamp);
        marker->show();
    }
}

void VideoTimelineView::makeRows(qsizetype upTo)
{
    QWidget* list = m_list->widget();
    for (; m_rowsMade < std::min(upTo, m_changePoints.size()); ++m_rowsMade) {
        const SceneChangePoint& point = m_changePoints[m_rowsMade];
        auto* row = new ChangePointRow(point, list);
        connect(row, &QAbstractButton::clicked, this, [this, t = point.timestamp] { Q_EMIT seekToTime(t); });
        m_rows->insertWidget(m_rows->count() - 1, row);
    }
}

void VideoTimelineView::clearRows()
{
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    m_rowsMade = 0;
}

void VideoTimelineView::showCount()
{
    m_count->setText(localizedFormat(u"发现 %lld 个变更点", {m_changePoints.size()}));
    m_count->setAccessibleName(m_count->text());
}

bool VideoTimelineView::update(const QList<SceneChangePoint>& changePoints)
{
    if (!m_rows)
        return false;
    const qsizetype had = m_changePoints.size();
    bool prefix = changePoints.size() >= had;
    for (qsizetype i = 0; prefix && i < had; ++i)
        prefix = changePoints[i].id == m_changePoints[i].id;
    if (prefix) {
        if (changePoints.size() == had)
            return true;
        m_changePoints = changePoints;
        addMarkers(had);
        // Rows come as the list is scrolled to them; one scrolled to its end
        // goes on with the new ones.
        const QScrollBar* bar = m_list->verticalScrollBar();
        makeRows(bar->value() >= bar->maximum() - m_list->viewport()->height() ? m_rowsMade + kRowBatch
                                                                               : std::max(m_rowsMade, kRowBatch));
        showCount();
        return true;
    }
    if (changePoints.size() != had)
        return false;
    QList<QUuid> ids;
    ids.reserve(had);
    for (const SceneChangePoint& p : m_changePoints)
        ids.append(p.id);
    std::sort(ids.begin(), ids.end());
    for (const SceneChangePoint& p : changePoints) {
        const auto found = std::lower_bound(ids.cbegin(), ids.cend(), p.id);
        if (found == ids.cend() || *found != p.id)
            return false;
    }
    m_changePoints = changePoints;
    const qsizetype shown = m_rowsMade;
    clearRows();
    makeRows(std::max(shown, kRowBatch));
    return true;
}

VideoTimelineView::~VideoTimelineView()
{
    if (m_hoverCard)
        m_hoverCard->close();
}

QList<QWidget*> VideoTimelineView::markers() const
{
    QList<QWidget*> found;
    if (m_area)
        for (QObject* child : m_area->children())
            if (child->objectName() == QStringLiteral("timelineMarker"))
                found.append(static_cast<QWidget*>(child));
    return found;
}

void VideoTimelineView::setHovered(const std::optional<SceneChangePoint>& point, QWidget* marker)
{
    if (m_hoverCard) {
        m_hoverCard->close();
        m_hoverCard = nullptr;
    }
    m_hoveredPoint = point;
    if (!point || !marker || !point->thumbnailImage || point->thumbnailImage->isNull())
        return;
    QWidget* card = makeHoverCard(*point, this);
    const QPoint anchor = marker->mapToGlobal(QPoint(marker->width() / 2, 0));
    card->move(anchor.x() - card->width() / 2, anchor.y() - card->height() + 20);
    card->show();
    m_hoverCard = card;
}

} // namespace tarno::video
