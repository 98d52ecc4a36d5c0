#pragma once

#include "video/VideoTypes.h"

#include <QList>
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
class KeyFramesGridView final : public QWidget
{
    Q_OBJECT

public:
    KeyFramesGridView(const QList<SceneChangePoint>& changePoints, bool isAnalyzing,
                      QWidget* parent = nullptr);

    // Tiles already shown for the same points stay; new points are added.
    void setChangePoints(const QList<SceneChangePoint>& changePoints);
    void setAnalyzing(bool analyzing);

    QList<KeyFrameThumbnailView*> tiles() const { return m_tiles; }
    QLabel* countLabel() const { return m_count; }
    QWidget* busyRow() const { return m_busy; }
    QWidget* placeholder() const { return m_placeholder; }

Q_SIGNALS:
    void seekToTime(double seconds);

private:
    void refresh();

    QList<SceneChangePoint> m_changePoints;
    bool m_isAnalyzing = false;
    QList<KeyFrameThumbnailView*> m_tiles;
    QLabel* m_count;
    QWidget* m_busy;
    BusyIndicator* m_spinner;
    QWidget* m_placeholder;
    QScrollArea* m_strip;
    QHBoxLayout* m_row;
};

} // namespace tarno::video
