/*
 * Shows either the onboarding or the main view, a sidebar beside a toolbar and one feature screen,
 * as pages of a stack. The constructor wires the sleep, audio and detection services into view
 * models that live as long as this widget, then updateGate() picks the page and builds the main
 * view when it is first needed. A change of the sidebar's current row leads to showScreen(), which
 * replaces the feature screen but hands the new one the same view models. Errors of the video view
 * model appear in a single alert, and dismissing it clears the message.
 */
#include "app/screens/ContentView.h"

#include "preferences/L10n.h"
#include "app/SidebarModel.h"
#include "preferences/UserPreferences.h"
#include "app/screens/FeatureScreens.h"
#include "app/screens/Icons.h"
#include "app/screens/SidebarItemRow.h"
#include "video/DroppedFiles.h"
#include "video/VideoProcessorViewModel.h"
#include "app/SleepWakeNotifier.h"
#include "meeting/LiveTranscriptionViewModel.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/MeetingSoftwareDetector.h"
#include "meeting/SystemAudioCaptureService.h"
#include "meeting/screens/MeetingDetectionAlertView.h"
#include "platform/screens/WheelGuard.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace tarno::app {

ContentView::ContentView(preferences::UserPreferences& preferences, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_viewModel(std::make_unique<video::VideoProcessorViewModel>())
{
    installWheelGuard();
    // The notifier holds one pair of callbacks; meeting recording and live
    // transcription each log their own lines on sleep and wake.
    struct SleepWakeListeners
    {
        // Each slot stays empty until its view model registers, hence the checks before the calls.
        std::function<void()> meetingWillSleep, meetingDidWake, liveWillSleep, liveDidWake;
    };
    // Shared ownership keeps the slots alive for as long as the notifier or a view model holds a
    // lambda that uses them. The slots are looked up when sleep or wake happens, so view models
    // may register after the notifier's callbacks are set.
    auto listeners = std::make_shared<SleepWakeListeners>();
    SleepWakeNotifier::shared()->setOnSystemWillSleep([listeners] {
        // The braces copy both functions before the first call, so a callback that registers a new
        // pair while running does not destroy itself. Meeting recording is called before live
        // transcription.
        for (const auto& call : {listeners->meetingWillSleep, listeners->liveWillSleep})
            if (call)
                call();
    });
    SleepWakeNotifier::shared()->setOnSystemDidWake([listeners] {
        for (const auto& call : {listeners->meetingDidWake, listeners->liveDidWake})
            if (call)
                call();
    });
    meeting::MeetingServices meetingServices;
    // Passed as a pointer, so the preferences object must outlive this widget and its view models.
    meetingServices.preferences = &m_preferences;
    // Fills only the meeting slots; registering again replaces the earlier pair and leaves live
    // transcription's alone.
    meetingServices.sleepWakeCallbacks = [listeners](std::function<void()> willSleep, std::function<void()> didWake) {
        listeners->meetingWillSleep = std::move(willSleep);
        listeners->meetingDidWake = std::move(didWake);
    };
    meetingServices.preventSleep = [](const QString& reason) { SleepWakeNotifier::shared()->preventSleep(reason); };
    meetingServices.allowSleep = [](const QString& reason) { SleepWakeNotifier::shared()->allowSleep(reason); };
    meetingServices.systemAudio = &meeting::SystemAudioCaptureService::shared();
    m_meetingViewModel = std::make_unique<meeting::MeetingRecordViewModel>(std::move(meetingServices));
    meeting::LiveTranscriptionServices liveServices;
    liveServices.preferences = &m_preferences;
    liveServices.preventSleep = [](const QString& reason) { SleepWakeNotifier::shared()->preventSleep(reason); };
    liveServices.allowSleep = [](const QString& reason) { SleepWakeNotifier::shared()->allowSleep(reason); };
    liveServices.sleepWakeCallbacks = [listeners](std::function<void()> willSleep, std::function<void()> didWake) {
        listeners->liveWillSleep = std::move(willSleep);
        listeners->liveDidWake = std::move(didWake);
    };
    m_liveViewModel = std::make_unique<meeting::LiveTranscriptionViewModel>(std::move(liveServices));
    auto* alerts = new meeting::MeetingDetectionWindowManager(meeting::SystemAudioCaptureService::shared(),
                                                             &meeting::MeetingSoftwareDetector::shared(), this);
    // The manager is the connection's context, so the connection ends with whichever of the two
    // objects goes first. The alert's answers return to the model that raised it, with the alert's
    // flag passed on unchanged.
    connect(m_meetingViewModel.get(), &meeting::MeetingRecordViewModel::meetingDetectionAlertRequested, alerts,
            [alerts, model = m_meetingViewModel.get()](const meeting::MeetingSoftware& m) {
                alerts->show(
                    m, [model](bool system) { model->startRecordingFromDetection(system); },
                    [model] { model->dismissMeetingDetection(); });
            });
    // Detection runs from launch, whichever screen shows.
    meeting::MeetingSoftwareDetector::shared().setOnMeetingDetected(
        [model = QPointer<meeting::MeetingRecordViewModel>(m_meetingViewModel.get())](const meeting::MeetingSoftware& m) {
            // The shared detector may keep this callback after the widget is gone, since the
            // destructor does not withdraw it. The QPointer is null by then and the detection is
            // ignored.
            if (model)
                model->onMeetingDetected(m);
        });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // Finishing the onboarding only sets the preference; the page changes through this signal, so
    // a change of the setting made elsewhere switches the page as well.
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"hasCompletedOnboarding")
            updateGate();
    });
    connect(m_viewModel.get(), &video::VideoProcessorViewModel::errorMessageChanged, this,
            &ContentView::updateErrorAlert);
    // The tray menu's quit is not there on desktops without a tray.
    auto* quit = new QAction(this);
    quit->setObjectName(QStringLiteral("quitApplication"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);
    // A shortcut works only once its action belongs to a widget, and this action sits in no menu
    // or toolbar.
    addAction(quit);
    // Comes last because it may build the first feature screen, which takes references to all
    // three view models.
    updateGate();
}

ContentView::~ContentView() = default;

bool ContentView::isShowingOnboarding() const
{
    return m_onboarding && m_stack->currentWidget() == m_onboarding;
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example when a minimised window is
    // restored. Those and later shows do not repeat the signal.
    if (!m_wasShown && !event->spontaneous()) {
        m_wasShown = true;
        Q_EMIT contentAppeared();
    }
}

void ContentView::updateGate()
{
    // If the setting goes back to false, a new onboarding page is made while the main view stays
    // in the stack, ready to be shown again.
    if (!m_preferences.hasCompletedOnboarding()) {
        if (!m_onboarding) {
            m_onboarding = makeOnboardingView([this] { m_preferences.setHasCompletedOnboarding(true); }, m_stack);
            m_stack->addWidget(m_onboarding);
        }
        m_stack->setCurrentWidget(m_onboarding);
        return;
    }
    if (!m_main)
        buildMain();
    m_stack->setCurrentWidget(m_main);
    if (m_onboarding) {
        m_stack->removeWidget(m_onboarding);
        // Deletion waits for the event loop because the onboarding view's own finish callback can
        // still be running further up the call stack.
        m_onboarding->deleteLater();
        m_onboarding = nullptr;
    }
}

void ContentView::buildMain()
{
    m_main = new QWidget(m_stack);
    m_main->setMinimumSize(720, 520);
    auto* mainLayout = new QVBoxLayout(m_main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, m_main);
    // Dragging the handle stops at the sidebar's 200 pixel minimum instead of folding it away.
    split->setChildrenCollapsible(false);
    mainLayout->addWidget(split);

    // Sidebar.
    auto* sidebarColumn = new QWidget(split);
    sidebarColumn->setMinimumWidth(200);
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(8, 10, 8, 8);
    auto* title = new QLabel(preferences::localized(u"功能"), sidebarColumn);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    sidebarLayout->addWidget(title);
    m_sidebar = new QListView(sidebarColumn);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    // A view takes ownership of neither its model nor its delegate, so both get the sidebar as
    // parent.
    m_model = new SidebarModel(m_sidebar);
    m_sidebar->setModel(m_model);
    m_rowDelegate = new SidebarItemRow(m_sidebar);
    m_sidebar->setItemDelegate(m_rowDelegate);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setMouseTracking(true);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sidebar->viewport()->setAttribute(Qt::WA_Hover);
    m_sidebar->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    sidebarLayout->addWidget(m_sidebar);
    split->addWidget(sidebarColumn);

    // Detail column: the toolbar above the selected screen.
    auto* detail = new QWidget(split);
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    m_toolbar = new QToolBar(detail);
    m_toolbar->setObjectName(QStringLiteral("featureToolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setMovable(false);

    m_openFileAction = new QAction(symbolIcon(QStringLiteral("folder")), preferences::localized(u"选择文件"), this);
    m_openFileAction->setToolTip(preferences::localized(u"选择视频文件"));
    m_openFileAction->setShortcut(QKeySequence::Open);
    m_openFileAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_openFileAction, &QAction::triggered, this, &ContentView::openFile);
    m_toolbar->addAction(m_openFileAction);

    // The expanding spacer takes the free width and pushes the settings action to the far end of
    // the toolbar.
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);

    m_settingsAction = new QAction(symbolIcon(QStringLiteral("gearshape")), preferences::localized(u"settings"), this);
    m_settingsAction->setToolTip(preferences::localized(u"settings"));
    connect(m_settingsAction, &QAction::triggered, this, &ContentView::showSettings);
    m_toolbar->addAction(m_settingsAction);
    m_detailLayout->addWidget(m_toolbar);
    split->addWidget(detail);
    // With stretch 0 against 1, extra width goes to the detail column and the sidebar keeps its
    // size when the window grows.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 580});

    connect(m_sidebar->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (!current.isValid())
                    return;
                // On the first selection there is no previous row, so bounce() must accept -1.
                m_rowDelegate->bounce(previous.row());
                m_rowDelegate->bounce(current.row());
                showScreen(SidebarModel::itemAt(current));
            });
    // The selection never becomes empty: clicking the selected row keeps it.
    connect(m_sidebar->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Restoring the row raises selectionChanged once more, but a selection then exists and the
        // recursion ends. select() leaves the current index alone, so the screen is not rebuilt.
        if (!m_sidebar->selectionModel()->hasSelection())
            m_sidebar->selectionModel()->select(m_model->indexOf(m_selected), QItemSelectionModel::Select);
    });

    m_selected = SidebarItem::voiceInput;
    m_sidebar->selectionModel()->setCurrentIndex(m_model->indexOf(m_selected), QItemSelectionModel::ClearAndSelect);
    showScreen(m_selected);
    m_stack->addWidget(m_main);
}

void ContentView::selectSidebarItem(SidebarItem item)
{
    // Before the main view exists the request is dropped, not remembered. Asking for the row that
    // is already current keeps its screen, as currentChanged is not emitted.
    if (!m_sidebar)
        return;
    m_sidebar->selectionModel()->setCurrentIndex(m_model->indexOf(item), QItemSelectionModel::ClearAndSelect);
}

void ContentView::showScreen(SidebarItem item)
{
    m_selected = item;
    if (m_screen) {
        m_detailLayout->removeWidget(m_screen);
        // The old screen is deleted at once, before its successor is made, so this must not run
        // from within a handler of that screen. What the view models hold survives the switch;
        // state kept in the widgets is lost.
        delete m_screen;
    }
    m_screen = makeFeatureScreen(item, *m_viewModel, *m_meetingViewModel, *m_liveViewModel,
                                 [this] { showSettings(); }, m_detailLayout->parentWidget());
    m_detailLayout->addWidget(m_screen, 1);
    const bool video = item == SidebarItem::videoProcessing;
    m_openFileAction->setVisible(video);
    // Disabling the action also turns off its Open shortcut on the other screens.
    m_openFileAction->setEnabled(video);
}

void ContentView::showSettings()
{
    // The sheet deletes itself on close, so m_settingsSheet has to become null on its own, as a
    // QPointer does. While it is open, a second request only raises it.
    if (m_settingsSheet) {
        m_settingsSheet->raise();
        return;
    }
    auto* sheet = new QDialog(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(800, 600);
    sheet->setMaximumSize(1000, 800);
    sheet->resize(900, 700);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view is a child of the sheet, so its close callback cannot outlive the pointer it
    // captures.
    QWidget* view = makeSettingsView([sheet] { sheet->close(); }, sheet);
    sheet->setWindowTitle(view->windowTitle());
    layout->addWidget(view);
    m_settingsSheet = sheet;
    // open() returns at once and blocks input to the parent window only, without a nested event
    // loop.
    sheet->open();
}

void ContentView::openFile()
{
    // Repeats the condition that showScreen() applies to the action, for calls that do not come
    // through it.
    if (m_selected != SidebarItem::videoProcessing)
        return;
    auto* panel = new QFileDialog(window(), QStringLiteral("选择视频文件"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilter(video::movieNameFilter());
    // filesSelected: Qt's own panel does not emit urlsSelected.
    connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        // The paths become file URLs because handleDroppedURLs() takes URLs, so files picked here
        // enter the view model by that same method.
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(file));
        if (!urls.isEmpty())
            m_viewModel->handleDroppedURLs(urls);
    });
    panel->open();
}

void ContentView::updateErrorAlert()
{
    const auto message = m_viewModel->errorMessage();
    if (!message) {
        // Closing the alert emits finished, whose slot sets the message to none again.
        if (m_errorAlert)
            m_errorAlert->close();
        return;
    }
    if (!m_errorAlert) {
        auto* alert = new QMessageBox(QMessageBox::Warning, preferences::localized(u"错误"), QString(), QMessageBox::NoButton, window());
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // Plain text shows a message containing "<" or "&" literally instead of reading it as
        // markup.
        alert->setTextFormat(Qt::PlainText);
        alert->setWindowModality(Qt::WindowModal);
        // The reject role makes Escape and the window's close button count as this button, so
        // those ways out also clear the message through finished.
        alert->addButton(preferences::localized(u"确定"), QMessageBox::RejectRole);
        connect(alert, &QMessageBox::finished, this, [this] { m_viewModel->setErrorMessage(std::nullopt); });
        m_errorAlert = alert;
        alert->setText(*message);
        alert->open();
        return;
    }
    // An error that arrives while the alert is open replaces its text, so alerts do not pile up.
    m_errorAlert->setText(*message);
}

} // namespace tarno::app
