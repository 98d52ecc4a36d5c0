#pragma once

#include <QList>
#include <QSet>
#include <QUuid>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarno {
class BusyIndicator;
class LazyRowList;
}

namespace tarno::video {

class ProcessingOptionsView;
class VideoItem;
class VideoItemRow;
class VideoListViewModel;

// The content of the settings sheet; `dismiss` closes the sheet.
using SettingsViewFactory = std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)>;

// The batch list: header (add, clear, count, settings), the rows, the
// options, the folder and the start button with the overall progress.
class VideoListView final : public QWidget
{
    Q_OBJECT

public:
    VideoListView(VideoListViewModel& viewModel, SettingsViewFactory makeSettings, QWidget* parent = nullptr);

    // The add-files panel; its files are appended to the list.
    void addVideoFiles();
    void showSettings();
    LazyRowList* list() const { return m_list; }
    // The rows built so far, in list order.
    QList<VideoItemRow*> rows() const;

private:
    void syncRows();
    void refresh();

    VideoListViewModel& m_viewModel;
    SettingsViewFactory m_makeSettings;
    QPushButton* m_add;
    QPushButton* m_clear;
    QLabel* m_count;
    QWidget* m_placeholder;
    LazyRowList* m_list;
    // The items the rows show, in list order.
    QList<VideoItem*> m_shown;
    // Items new to the list in the change being shown.
    QSet<QUuid> m_arriving;
    bool m_synced = false;
    QLabel* m_folder;
    QPushButton* m_chooseFolder;
    QPushButton* m_resetFolder;
    QWidget* m_overall;
    QProgressBar* m_overallBar;
    QLabel* m_overallPercent;
    QPushButton* m_start;
    BusyIndicator* m_startSpinner;
    QPointer<QWidget> m_settingsSheet;
};

} // namespace tarno::video
