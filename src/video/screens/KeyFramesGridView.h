#pragma once

#include "video/VideoTypes.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace tarno {
class BusyIndicator;
}

namespace tarno::video {

class KeyFrameThumbnailView;

// The card "检测到的关键帧": a header with the count ("共 N 个") or, while a
// job runs, a spinner with "分析中...", over a horizontal strip of key frames
// or the placeholder band. A tile's click emits seekToTime with its time.
// Tiles are made a few per event-loop turn, in the points' order, so a burst
// of thousands of points never holds the window for long.
class KeyFramesGridView final : public QWidget
{
    Q_OBJECT

public:
    KeyFramesGridView(const QList<SceneChangePoint>& changePoints, bool isAnalyzing,
                      QWidget* parent = nullptr);

    // At most this many tiles are made in one turn of the event loop.
    static constexpr int tilesPerTurn = 4;

    // Tiles already made for the same points stay (moved into the new
    // order); tiles for new points follow over the next turns.
    void setChangePoints(const QList<SceneChangePoint>& changePoints);
    void setAnalyzing(bool analyzing);

    // The tiles made so far, in the points' order.
    QList<KeyFrameThumbnailView*> tiles() const;
    QLabel* countLabel() const { return m_count; }
    QWidget* busyRow() const { return m_busy; }
    QWidget* placeholder() const { return m_placeholder; }

Q_SIGNALS:
    void seekToTime(double seconds);

private:
    void refresh();
    void makeTiles();

    QList<SceneChangePoint> m_changePoints;
    bool m_isAnalyzing = false;
    // A tile per point once it is made; the points from m_next on may
    // still lack theirs.
    QList<KeyFrameThumbnailView*> m_slots;
    qsizetype m_made = 0;
    qsizetype m_next = 0;
    qsizetype m_madeBeforeNext = 0;
    QLabel* m_count;
    QWidget* m_busy;
    BusyIndicator* m_spinner;
    QWidget* m_placeholder;
    QScrollArea* m_strip;
    QHBoxLayout* m_row;
    QTimer m_moreTiles;
};

} // namespace tarno::video
