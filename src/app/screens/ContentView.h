/*
 * Declares the widget that fills the main window, together with the parts its owner can read back:
 * the sidebar, toolbar, actions, current screen and open dialogs. It owns the video, meeting and
 * live-transcription view models, while the preferences come in by reference and must outlive it.
 * The accessors hand out plain pointers for use, not for deletion.
 */
#pragma once

#include "app/SidebarItem.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QListView;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;

namespace tarno::video {
class VideoProcessorViewModel;
}
namespace tarno::meeting {
class MeetingRecordViewModel;
class LiveTranscriptionViewModel;
}

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::app {

class SidebarItemRow;
class SidebarModel;

// The main window's content: the first-run onboarding until it is done, then
// the sidebar of features beside the selected feature's screen.
class ContentView final : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(preferences::UserPreferences& preferences, QWidget* parent = nullptr);
    // Must be defined where the three view model types are complete: here they are only
    // forward-declared, and unique_ptr cannot delete an incomplete type.
    ~ContentView() override;

    bool isShowingOnboarding() const;
    SidebarItem selectedSidebarItem() const { return m_selected; }
    void selectSidebarItem(SidebarItem item);
    QWidget* currentScreen() const { return m_screen; }
    QListView* sidebar() const { return m_sidebar; }
    QToolBar* toolbar() const { return m_toolbar; }
    QAction* settingsAction() const { return m_settingsAction; }
    QAction* openFileAction() const { return m_openFileAction; }
    QDialog* settingsSheet() const { return m_settingsSheet; }
    QMessageBox* errorAlert() const { return m_errorAlert; }
    // Dereferences without a check, so it is valid only once the view model has been created.
    video::VideoProcessorViewModel& viewModel() const { return *m_viewModel; }

    void showSettings();
    void openFile();

Q_SIGNALS:
    // Each time this content is shown anew (the start-up sequence hangs here).
    void contentAppeared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateGate();
    void buildMain();
    void showScreen(SidebarItem item);
    void updateErrorAlert();

    preferences::UserPreferences& m_preferences;
    std::unique_ptr<video::VideoProcessorViewModel> m_viewModel;
    // Kept for the window's life: a recording outlives its screen.
    std::unique_ptr<meeting::MeetingRecordViewModel> m_meetingViewModel;
    std::unique_ptr<meeting::LiveTranscriptionViewModel> m_liveViewModel;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_onboarding = nullptr;
    QWidget* m_main = nullptr;
    QListView* m_sidebar = nullptr;
    SidebarModel* m_model = nullptr;
    SidebarItemRow* m_rowDelegate = nullptr;
    QToolBar* m_toolbar = nullptr;
    QAction* m_openFileAction = nullptr;
    QAction* m_settingsAction = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    // This and the next two are QPointers, which turn null when their widget is destroyed.
    // currentScreen(), settingsSheet() and errorAlert() can therefore return null, and callers
    // must check.
    QPointer<QWidget> m_screen;
    QPointer<QDialog> m_settingsSheet;
    QPointer<QMessageBox> m_errorAlert;
    SidebarItem m_selected = SidebarItem::voiceInput;
    bool m_wasShown = false;
};

} // namespace tarno::app
