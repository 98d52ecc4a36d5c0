/*
 * Declares a widget that passes drops, links and file choices on to a view model it does not own.
 * Its only state of its own is the drag highlight; progress is read from the view model whenever
 * the view refreshes.
 */
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVariantAnimation;

namespace tarno {
class BusyIndicator;
}

namespace tarno::video {

class VideoProcessorViewModel;

// The empty screen: drop files here, paste a link to download, choose files
// or reopen the last one. chooseFiles opens the window's file panel.
class DropZoneView final : public QWidget
{
    Q_OBJECT

public:
    DropZoneView(VideoProcessorViewModel& viewModel, std::function<void()> chooseFiles, QWidget* parent = nullptr);

    bool isTargeted() const { return m_isTargeted; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setTargeted(bool targeted);
    void startDownload();
    void refresh();
    bool busy() const;

    // Held by reference, so the view model must outlive this widget.
    VideoProcessorViewModel& m_viewModel;
    // May be empty; it is tested before each call.
    std::function<void()> m_chooseFiles;
    // Changed only through setTargeted, which keeps the title, icon and painted frame in step with
    // it.
    bool m_isTargeted = false;
    QLabel* m_icon;
    QLabel* m_title;
    QLineEdit* m_link;
    QPushButton* m_download;
    BusyIndicator* m_downloadSpinner;
    QWidget* m_downloading;
    QProgressBar* m_downloadBar;
    QLabel* m_downloadCaption;
    QWidget* m_fetching;
    QPushButton* m_openLast;
    QVariantAnimation* m_bounce;
};

} // namespace tarno::video
