/*
 * Shows a video's scene changes as a card, with a track of markers above a scrolled list of rows.
 * Points arrive through the constructor or update, which pass them to the track and make rows in
 * batches. Markers hold indexes into the view's list, so takePoints has to run right after that
 * list is replaced. Clicks on markers and rows leave as seekToTime, while hovering goes from the
 * track to setHovered, which opens the card. Key frames are asked for when something is about to
 * show them, and imageReady starts another try for what still lacks one.
 */
#include "video/screens/VideoTimelineView.h"

#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "video/KeyFrameImages.h"
#include "video/screens/ChangePointRow.h"
#include "video/screens/VideoScreenStyle.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tarno::video {

using preferences::localized;
using preferences::localizedFormat;

namespace {

// About two views of the list's rows at a time.
constexpr qsizetype kRowBatch = 10;

// Guards the divisions by the duration: zero, negative, infinite and NaN values all give false.
bool usableDuration(double duration)
{
    return std::isfinite(duration) && duration > 0;
}

// The frameless card above a marker: the key frame, its time and the
// change's size. A pop-up window, since a widget cannot paint outside
// its parent.
QWidget* makeHoverCard(const SceneChangePoint& point, const QImage& frame, QWidget* owner)
{
    auto* card = new QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    card->setObjectName(QStringLiteral("timelineHoverCard"));
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing also deletes the card, so whoever closes it must drop the pointer as well.
    card->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto* image = new QLabel(card);
    // Fits the frame inside 200×150 without distortion: 1920×1080 becomes 200×112 and 1080×1920
    // becomes 84×150. The label's fixed size keeps the card equally large for both.
    const QImage fitted = frame.scaled(200, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
    // The intensity is a fraction, so 0.1234 shows as 12.3%. A NaN or infinite value shows as
    // 0.0%.
    const double percent = point.changeIntensity * 100;
    auto* change =
        plainLabel(localizedFormat(u"差异: %@",
                                   {QString::number(std::isfinite(percent) ? percent : 0.0, 'f', 1) + u'%'}),
                   card);
    change->setObjectName(QStringLiteral("hoverCardChange"));
    change->setAlignment(Qt::AlignCenter);
    change->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    layout->addWidget(change);
    // Sized before it is shown, because showHoverCard places the card by its width and height.
    card->adjustSize();
    return card;
}

// The list's scroll area: as tall as its rows, up to a cap.
class CappedScrollArea final : public QScrollArea
{
public:
    CappedScrollArea(int cap, QWidget* parent) : QScrollArea(parent), m_cap(cap)
    {
        // Fixed makes the surrounding layout take the height straight from sizeHint.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const int content = widget() ? widget()->sizeHint().height() : 0;
        // With a cap of 300 and no frame, 180 px of rows give 180, while 900 px give 300 and the
        // rest scrolls.
        return {QScrollArea::sizeHint().width(), std::min(m_cap, content + 2 * frameWidth())};
    }

private:
    int m_cap;
};

} // namespace

// The track behind the ruler and the markers. Only the markers meeting the
// part to repaint are drawn, found by a search of the markers sorted by
// time; the pointer over a marker hovers it, a click on it seeks.
class TimelineArea final : public QWidget
{
public:
    TimelineArea(VideoTimelineView* timeline, double duration, QWidget* parent)
        : QWidget(parent), m_timeline(timeline), m_duration(duration)
    {
        setObjectName(QStringLiteral("timelineArea"));
        setFixedHeight(VideoTimelineView::timelineHeight + VideoTimelineView::markerHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Without tracking, moves would arrive only while a button is held, and hovering would not
        // work.
        setMouseTracking(true);
        // The ruler depends on the duration alone, so its labels are made once. Their places wait
        // for resizeEvent, which knows the width.
        for (double t : timelineRulerTimes(duration)) {
            auto* label = plainLabel(timelineRulerText(t), this);
            label->setObjectName(QStringLiteral("timelineRulerLabel"));
            QFont small = label->font();
            small.setPointSizeF(small.pointSizeF() * 0.8);
            label->setFont(small);
            // A palette, not a style sheet: those are slow to set on many labels.
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, secondaryColor());
            label->setPalette(palette);
            label->adjustSize();
            m_labels.append({t, label});
        }
    }

    // Takes the timeline's points anew (all of them have markers).
    void takePoints()
    {
        // m_pressed points into this vector, so both ways out of here pass through layOut, which
        // resets it.
        m_markers.clear();
        if (!usableDuration(m_duration))
            return layOut();
        const QList<SceneChangePoint>& points = m_timeline->changePoints();
        m_markers.reserve(static_cast<std::size_t>(points.size()));
        // With an image source set, a marker counts as having a frame even before the picture is
        // there; otherwise its own non-null thumbnail decides. The x and head values are
        // placeholders until layOut.
        for (qsizetype i = 0; i < points.size(); ++i)
            m_markers.push_back(
                {points[i].timestamp, i, 0,
                 m_timeline->m_images || (points[i].thumbnailImage && !points[i].thumbnailImage->isNull()),
                 false});
        // Points with equal times keep the list's order. Since x grows with time, this order also
        // serves the searches by x in within.
        std::stable_sort(m_markers.begin(), m_markers.end(),
                         [](const Marker& a, const Marker& b) { return a.time < b.time; });
        layOut();
    }

    qsizetype markerCount() const { return static_cast<qsizetype>(m_markers.size()); }

    // The index is the place in the timeline's list, not among the sorted markers, hence the walk
    // through them. An index without a marker gives an empty rectangle.
    QRect markerRect(qsizetype index) const
    {
        for (const Marker& m : m_markers) {
            if (m.index == index)
                return rectOf(m);
        }
        return {};
    }

    // With a duration of 120 s and a width of 600 px, 30 s lies at x 150.
    double xOf(double t) const { return usableDuration(m_duration) ? t / m_duration * width() : 0; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // A label 20 px wide at time 0 would start at -10 and is moved to 0. The upper bound is
        // kept from going negative, since std::clamp needs its bounds in order even when a label
        // is wider than the area.
        const int mid = height() / 2;
        // The first and last labels stay inside the area rather than half cut.
        for (const auto& [t, label] : m_labels)
            label->move(
                std::clamp(qRound(xOf(t) - label->width() / 2.0), 0, std::max(0, width() - label->width())),
                mid + 6);
        // A new width moves the markers and can change which of them have room for a key frame.
        layOut();
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double top = trackTop();
        p.setBrush(withOpacity(secondaryColor(), 0.1));
        p.drawRoundedRect(QRectF(0, top, width(), VideoTimelineView::timelineHeight), 4, 4);
        p.setBrush(withOpacity(secondaryColor(), 0.3));
        for (const auto& [t, label] : m_labels)
            p.drawRect(QRectF(xOf(t) - 0.5, height() / 2.0 - 6, 1, 8));

        const QRect dirty = event->rect();
        // Widened by a head's width on both sides, because a marker outside the dirty part can
        // still reach into it.
        const auto [first, last] = within(dirty.left() - kHeadWidth, dirty.right() + kHeadWidth);
        // One line per pixel column, then the dots, then the heads on top.
        p.setBrush(systemBlue());
        // Markers come in x order, so comparing with the last column is enough to skip repeats: x
        // values 40.2, 40.4 and 41.0 draw two lines, at 40 and 41. The start value matches no real
        // column, so the first marker is drawn.
        int column = std::numeric_limits<int>::min();
        for (auto m = first; m != last; ++m) {
            if (const int c = qRound(m->x); c != column) {
                column = c;
                p.drawRect(QRectF(c - 1, top, 2, VideoTimelineView::timelineHeight));
            }
        }
        p.setPen(QPen(Qt::white, 2));
        column = std::numeric_limits<int>::min();
        for (auto m = first; m != last; ++m) {
            if (const int c = qRound(m->x); !m->head && c != column) {
                column = c;
                p.drawEllipse(QPointF(c, top), 6, 6);
            }
        }
        for (auto m = first; m != last; ++m) {
            if (m->head)
                paintHead(p, *m);
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override { hover(markerAt(event->position().toPoint())); }
    // The track scrolled under a resting pointer gets no move.
    void enterEvent(QEnterEvent* event) override { hover(markerAt(event->position().toPoint())); }
    void leaveEvent(QEvent*) override { hover(nullptr); }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A press beside the markers is ignored, which lets Qt offer it to the parent widget.
        m_pressed = markerAt(event->position().toPoint());
        if (!m_pressed)
            event->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const Marker* released = markerAt(event->position().toPoint());
        // Press and release have to hit the same point, so dragging off a marker before letting go
        // cancels the click.
        if (released && m_pressed && released->index == m_pressed->index && event->button() == Qt::LeftButton)
            Q_EMIT m_timeline->seekToTime(m_timeline->changePoints()[released->index].timestamp);
        m_pressed = nullptr;
    }

    bool event(QEvent* event) override
    {
        // Tool tips are answered here because their text depends on the marker under the pointer,
        // not on the widget. Returning true ends the handling even where no marker is hit.
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (const Marker* m = markerAt(help->pos()))
                QToolTip::showText(help->globalPos(), m_timeline->changePoints()[m->index].formattedTime(),
                                   this, rectOf(*m));
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

private:
    static constexpr int kHeadWidth = VideoTimelineView::thumbnailSize + 4;
    static constexpr int kDotWidth = 16;

    // One point's place on the track. takePoints sets the time, index and hasFrame; layOut sets x
    // and head for the current width. The index holds only as long as the timeline's list stays as
    // it is.
    struct Marker
    {
        double time;
        // In the timeline's list.
        qsizetype index;
        double x;
        bool hasFrame;
        // The key frame shows above the line.
        bool head;
    };

    double trackTop() const { return (height() - VideoTimelineView::timelineHeight) / 2.0; }

    // Spans the full height, so the pointer finds a marker anywhere along its line, not just on
    // the dot or head.
    QRect rectOf(const Marker& m) const
    {
        const int w = m.head ? kHeadWidth : kDotWidth;
        return {qRound(m.x - w / 2.0), 0, w, height()};
    }

    // The markers whose x lies in [from, to].
    std::pair<std::vector<Marker>::const_iterator, std::vector<Marker>::const_iterator>
    within(double from, double to) const
    {
        // Both binary searches need the markers in x order, and both ends of the range are
        // included. If nothing lies inside, the two iterators are equal.
        const auto first = std::lower_bound(m_markers.cbegin(), m_markers.cend(), from,
                                            [](const Marker& m, double x) { return m.x < x; });
        const auto last =
            std::upper_bound(first, m_markers.cend(), to, [](double x, const Marker& m) { return x < m.x; });
        return {first, last};
    }

    // Nearest first; a head takes the pointer over the dots beside it.
    const Marker* markerAt(QPoint at) const
    {
        const Marker* best = nullptr;
        double bestDistance = std::numeric_limits<double>::infinity();
        const auto [first, last] = within(at.x() - kHeadWidth, at.x() + kHeadWidth);
        for (auto m = first; m != last; ++m) {
            if (!rectOf(*m).contains(at))
                continue;
            // Subtracting a head's width ranks heads that are hit below zero, while dots stay at
            // zero or above. A head 0.4 head widths away scores -0.6 and beats a dot 0.1 away. On
            // a tie the strict comparison below keeps the earlier marker.
            const double distance = std::fabs(m->x - at.x()) - (m->head ? kHeadWidth : 0);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = &*m;
            }
        }
        return best;
    }

    void hover(const Marker* m)
    {
        // Compared by id and not by pointer, since takePoints rebuilds the markers. Moves within
        // one marker end here, so the card is not closed and reopened each time. The null id
        // stands for no marker.
        const QUuid id = m ? m_timeline->changePoints()[m->index].id : QUuid();
        if (id == m_hovered)
            return;
        m_hovered = id;
        if (!m) {
            unsetCursor();
            m_timeline->setHovered(std::nullopt);
            return;
        }
        setCursor(Qt::PointingHandCursor);
        // The anchor is the top of the area at the marker's x, in screen coordinates because the
        // card is a window of its own.
        m_timeline->setHovered(m_timeline->changePoints()[m->index], mapToGlobal(QPoint(qRound(m->x), 0)));
    }

    void layOut()
    {
        // takePoints may have rebuilt the vector this points into, so a press under way is
        // dropped.
        m_pressed = nullptr;
        // A head wherever it clears the head before it.
        double lastHead = -std::numeric_limits<double>::infinity();
        QSet<QUuid> shown;
        const QList<SceneChangePoint>& points = m_timeline->changePoints();
        for (Marker& m : m_markers) {
            m.x = xOf(m.time);
            // Goes from left to right and measures from the last head, not the last marker. With
            // frames for markers at 0, 0.5 and 1 head widths, the first and third get heads and
            // the second becomes a dot.
            m.head = m.hasFrame && m.x - lastHead >= kHeadWidth;
            if (m.head) {
                lastHead = m.x;
                shown.insert(points[m.index].id);
            }
        }
        // Keeps scaled frames only for points that still show a head, so the track's width limits
        // the cache, not the number of points.
        for (auto i = m_heads.begin(); i != m_heads.end();)
            i = shown.contains(i.key()) ? std::next(i) : m_heads.erase(i);
        update();
    }

    void paintHead(QPainter& p, const Marker& m)
    {
        const SceneChangePoint& point = m_timeline->changePoints()[m.index];
        const double s = VideoTimelineView::thumbnailSize;
        const double cx = qRound(m.x);
        const QRectF head(cx - s / 2, trackTop() - s / 2 + 4, s, s);
        QPainterPath clip;
        clip.addRoundedRect(head, 6, 6);
        p.save();
        p.setPen(Qt::NoPen);
        p.setClipPath(clip);
        // Scaled once: a long video's timeline repaints many markers.
        auto cached = m_heads.constFind(point.id);
        // A missing frame is not stored, so the next repaint asks again and the grey box fills in
        // until then. The frame is scaled to cover the whole square, centred and clipped: a
        // 1920×1080 one loses its left and right edges.
        if (cached == m_heads.cend()) {
            if (const std::optional<QImage> frame = m_timeline->keyFrameOf(point))
                cached = m_heads.insert(point.id,
                                        frame->scaled(head.size().toSize(), Qt::KeepAspectRatioByExpanding,
                                                      Qt::SmoothTransformation));
        }
        if (cached != m_heads.cend())
            p.drawImage(QPointF(head.center().x() - cached->width() / 2.0,
                                head.center().y() - cached->height() / 2.0),
                        *cached);
        else
            p.fillRect(head, withOpacity(secondaryColor(), 0.3));
        // Lifts the clip so that it does not cut the border. The border is drawn 1 px further in,
        // which keeps its 2 px pen within the head.
        p.restore();
        p.setPen(QPen(systemBlue(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(head.adjusted(1, 1, -1, -1), 6, 6);
        // Leaves the painter with the pen and brush that paintEvent had set.
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(systemBlue());
    }

    VideoTimelineView* m_timeline;
    double m_duration;
    QList<std::pair<double, QLabel*>> m_labels;
    std::vector<Marker> m_markers;
    QHash<QUuid, QImage> m_heads;
    const Marker* m_pressed = nullptr;
    QUuid m_hovered;
};

QString timelineRulerText(double seconds)
{
    // Whole seconds, truncated toward zero; the nudge keeps a tick that the
    // division put a hair below a whole second (17.999…) on it.
    const long long s =
        std::isfinite(seconds) ? static_cast<long long>(std::trunc(std::max(0.0, seconds) + 1e-9)) : 0;
    // 59.9 gives "59s", 75 gives "1:15" and 3600 gives "60:00", as hours are not split off.
    // Negative and non-finite input gives "0s".
    if (s < 60)
        return QString::number(s) + QLatin1Char('s');
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QList<double> timelineRulerTimes(double duration)
{
    if (!usableDuration(duration))
        return {};
    // Aims at one interval per ten seconds, held between 5 and 10: 30 s gives five of 6 s, 95 s
    // nine of about 10.6 s and an hour ten of 360 s. Clamping before the cast keeps a huge
    // duration from overflowing the int. Both ends get a tick, so there is one more tick than
    // intervals.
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
    // The cast holds because cardFrame gives its panel a QVBoxLayout.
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

    // Without points only the header and this notice exist. The track, the list and its rows are
    // not built, which is why update, fillRowFrames and the marker getters test for them.
    if (m_changePoints.isEmpty()) {
        auto* none = plainLabel(localized(u"未检测到画面变更"), panel);
        none->setObjectName(QStringLiteral("timelineEmpty"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 20, 0, 20);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
        layout->addWidget(none);
        return;
    }

    // Without a usable duration no position can be computed: the track
    // stays, ruler and markers do not.
    m_area = new TimelineArea(this, duration, panel);
    m_area->takePoints();
    layout->addWidget(m_area);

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
    // This stretch stays the last item: makeRows inserts in front of it and clearRows stops at it.
    // It also keeps a few rows at the top of the list.
    m_rows->addStretch(1);
    scroll->setWidget(list);
    // makeRows finds its parent widget through m_list, so this comes before the first batch.
    m_list = scroll;
    layout->addWidget(scroll);
    makeRows(kRowBatch);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar* bar = m_list->verticalScrollBar();
        // Adds a batch once less than a view's height remains below. With a maximum of 900 and a
        // view of 300, that begins at value 600.
        if (value >= bar->maximum() - m_list->viewport()->height())
            makeRows(m_rowsMade + kRowBatch);
        fillRowFrames();
    });
}

void VideoTimelineView::makeRows(qsizetype upTo)
{
    QWidget* list = m_list->widget();
    // Takes a total, not a number to add: 23 points grow as 10, 20, 23. A total already reached
    // makes no rows.
    for (; m_rowsMade < std::min(upTo, m_changePoints.size()); ++m_rowsMade) {
        const SceneChangePoint& point = m_changePoints[m_rowsMade];
        auto* row = new ChangePointRow(point, list);
        // The time is copied into the handler, so an existing row does not depend on its index
        // after the list is replaced.
        connect(row, &QAbstractButton::clicked, this, [this, t = point.timestamp] { Q_EMIT seekToTime(t); });
        m_rows->insertWidget(m_rows->count() - 1, row);
    }
    // Once the new rows have their places.
    if (m_images)
        QTimer::singleShot(0, this, &VideoTimelineView::fillRowFrames);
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

// Takes a new list without building a new view, where possible. After A, B, C, the list A, B, C, D
// adds to the rows and C, A, B rebuilds them, while A, B or A, B, E is refused. False means that
// nothing here has changed and the view still shows its old points.
bool VideoTimelineView::update(const QList<SceneChangePoint>& changePoints)
{
    if (!m_rows)
        return false;
    const qsizetype had = m_changePoints.size();
    bool prefix = changePoints.size() >= had;
    for (qsizetype i = 0; prefix && i < had; ++i)
        prefix = changePoints[i].id == m_changePoints[i].id;
    if (prefix) {
        // The same ids in the same order end here, so other fields changed in a known point do not
        // reach the view.
        if (changePoints.size() == had)
            return true;
        m_changePoints = changePoints;
        m_area->takePoints();
        // Rows come as the list is scrolled to them; one scrolled to its end
        // goes on with the new ones.
        const QScrollBar* bar = m_list->verticalScrollBar();
        // A list too short to scroll has a maximum of 0 and so counts as being at its end.
        // Elsewhere the rows are only filled up to a first batch.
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
    // Sorted so that each lookup is a binary search. With equal counts and no repeated ids,
    // finding every new id among the old ones shows that only the order differs.
    std::sort(ids.begin(), ids.end());
    for (const SceneChangePoint& p : changePoints) {
        const auto found = std::lower_bound(ids.cbegin(), ids.cend(), p.id);
        if (found == ids.cend() || *found != p.id)
            return false;
    }
    m_changePoints = changePoints;
    m_area->takePoints();
    // Saved first because clearRows sets the count to zero; the rebuilt list is then about as long
    // as the user had scrolled it.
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

QWidget* VideoTimelineView::markerArea() const
{
    return m_area;
}

QRect VideoTimelineView::markerRect(qsizetype index) const
{
    return m_area ? m_area->markerRect(index) : QRect();
}

qsizetype VideoTimelineView::markerCount() const
{
    return m_area ? m_area->markerCount() : 0;
}

void VideoTimelineView::setKeyFrameImages(KeyFrameImages* images)
{
    if (images == m_images)
        return;
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    if (images) {
        // An image can arrive while the pointer already rests on its marker. In that case a point
        // is hovered but no card is open, so opening it is tried again.
        connect(images, &KeyFrameImages::imageReady, this, [this] {
            if (m_area)
                m_area->update();
            fillRowFrames();
            if (m_hoveredPoint && !m_hoverCard)
                showHoverCard();
        });
    }
    // Whether a marker may show a head depends on there being an image source, so the markers are
    // built again.
    if (m_area)
        m_area->takePoints();
    fillRowFrames();
}

std::optional<QImage> VideoTimelineView::keyFrameOf(const SceneChangePoint& point) const
{
    // The point's own thumbnail goes first, and the image source is asked only without one. An
    // empty result can be temporary, so callers must cope with it.
    if (point.thumbnailImage && !point.thumbnailImage->isNull())
        return point.thumbnailImage;
    if (m_images)
        return m_images->image(point.timestamp);
    return std::nullopt;
}

void VideoTimelineView::fillRowFrames()
{
    if (!m_images || !m_list)
        return;
    // The visible part in the list widget's coordinates, which start at the scroll offset. Rows
    // outside it ask for no image until they are scrolled into view.
    const QRect shown(QPoint(0, m_list->verticalScrollBar()->value()), m_list->viewport()->size());
    for (int i = 0; i < m_rows->count(); ++i) {
        auto* row = qobject_cast<ChangePointRow*>(m_rows->itemAt(i)->widget());
        // The stretch at the end has no widget, so its cast gives null and it is skipped.
        if (!row || row->hasFrame() || !row->geometry().intersects(shown))
            continue;
        if (const std::optional<QImage> frame = m_images->image(row->point().timestamp))
            row->setFrame(*frame);
    }
}

void VideoTimelineView::setHovered(const std::optional<SceneChangePoint>& point, QPoint anchor)
{
    if (m_hoverCard) {
        m_hoverCard->close();
        m_hoverCard = nullptr;
    }
    // Point and anchor are kept even if no card opens, because the imageReady handler needs both
    // to open it later.
    m_hoveredPoint = point;
    m_hoverAnchor = anchor;
    if (point)
        showHoverCard();
}

void VideoTimelineView::showHoverCard()
{
    const std::optional<QImage> frame = keyFrameOf(*m_hoveredPoint);
    if (!frame)
        return;
    QWidget* card = makeHoverCard(*m_hoveredPoint, *frame, this);
    // Centred on the marker, with the bottom edge 20 px below the anchor: an anchor y of 500 and a
    // card 220 high put its top at 300 and its bottom at 520.
    card->move(m_hoverAnchor.x() - card->width() / 2, m_hoverAnchor.y() - card->height() + 20);
    card->show();
    m_hoverCard = card;
}

} // namespace tarno::video
