#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tarno {
class BusyIndicator;
}

namespace tarno::video {

class VideoItem;
class VideoListViewModel;

// One video of the batch list: checkbox, thumbnail, name, facts, state and
// the open and remove buttons. Drawn at 0.6 opacity while unticked.
class VideoItemRow final : public QWidget
{
    Q_OBJECT

public:
    VideoItemRow(VideoItem& item, VideoListViewModel& viewModel, QWidget* parent = nullptr);

    VideoItem& item() const { return m_item; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    VideoItem& m_item;
    VideoListViewModel& m_viewModel;
    QCheckBox* m_check;
    QLabel* m_thumbnail;
    BusyIndicator* m_thumbnailSpinner;
    QLabel* m_facts;
    QWidget* m_processingLine;
    QLabel* m_status;
    QLabel* m_percent;
    QLabel* m_completed;
    QLabel* m_failed;
    QLabel* m_reason;
    QPushButton* m_open;
    QToolButton* m_remove;
};

} // namespace tarno::video
