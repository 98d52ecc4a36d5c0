#pragma once

#include "video/VideoTypes.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace tarno {
class BusyIndicator;
}

namespace tarno::video {

class KeyFrameImages;
class KeyFrameThumbnailView;

// The card "检测到的关键帧": a header with the count ("共 N 个") or, while a
// job runs, a spinner with "分析中...", over a horizontal strip of key frames
// or the placeholder band. A tile's click emits seekToTime with its time.
// Only the points in view, and a few either side, have tiles: they are made
// as the strip scrolls to them, a few per event-loop turn, and dropped once
// it has scrolled well past them, so thousands of points neither hold the
// window nor its memory.
class KeyFramesGridView final : public QWidget
{
    Q_OBJECT

public:
    KeyFramesGridView(const QList<SceneChangePoint>& changePoints, bool isAnalyzing,
                      QWidget* parent = nullptr);

    // At most this many tiles are made in one turn of the event loop.
    static constexpr int tilesPerTurn = 4;
    // Tiles kept beyond each edge of the strip's view.
    static constexpr int tilesBeyondView = 3;
    // From one tile's left edge to the next one's.
    static int tilePitch();

    // Tiles already made for the same points stay (moved into the new
    // order) while in view; tiles for the others follow over the next turns.
    void setChangePoints(const QList<SceneChangePoint>& changePoints);
    void setAnalyzing(bool analyzing);
    // Points without a key frame of their own take theirs from `images`.
    void setKeyFrameImages(KeyFrameImages* images);

    // The tiles there are, in the points' order.
    QList<KeyFrameThumbnailView*> tiles() const;
    QScrollArea* strip() const { return m_strip; }
    QLabel* countLabel() const { return m_count; }
    QWidget* busyRow() const { return m_busy; }
    QWidget* placeholder() const { return m_placeholder; }

Q_SIGNALS:
    void seekToTime(double seconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // The points whose tiles are kept: [first, last).
    std::pair<qsizetype, qsizetype> wantedRange() const;
    // Drops the tiles out of range and goes on making the missing ones.
    void followView();
    void makeTiles();
    void placeTile(qsizetype index);
    void fillFrames();

    QList<SceneChangePoint> m_changePoints;
    bool m_isAnalyzing = false;
    // A tile per point in range once it is made.
    QList<KeyFrameThumbnailView*> m_slots;
    QPointer<KeyFrameImages> m_images;
    QLabel* m_count;
    QWidget* m_busy;
    BusyIndicator* m_spinner;
    QWidget* m_placeholder;
    QScrollArea* m_strip;
    QWidget* m_row;
    QTimer m_moreTiles;
};

} // namespace tarno::video
