/*
 * Shows an alert about a detected meeting application and manages the window it lives in. The view
 * knows nothing of windows: its buttons and shortcuts just call the two callbacks it was given.
 * The manager wraps the caller's actions in these callbacks so that each runs first and the window
 * closes after it. The window, the application id it names and its dismissal are set together in
 * show and cleared together in closeWindow, and the detector handler relies on all three.
 */
#include "meeting/screens/MeetingDetectionAlertView.h"

#include "meeting/BlackHoleSetup.h"
#include "meeting/MeetingSoftwareDetector.h"
#include "meeting/SystemAudioCaptureService.h"
#include "meeting/screens/MeetingScreenParts.h"
#include "platform/SystemColors.h"
#include "preferences/L10n.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace tarno::meeting {

using preferences::localized;
using preferences::localizedFormat;

// Neither callback is tested before it is called, so both must hold a function; the manager passes
// lambdas that do their own checks. The audio service is kept by reference and must outlive the
// view.
MeetingDetectionAlertView::MeetingDetectionAlertView(const MeetingSoftware& meeting,
                                                     SystemAudioCaptureService& systemAudio,
                                                     std::function<void(bool)> onStartRecording,
                                                     std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
    , m_service(systemAudio)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 20, 0, 0);
    header->setSpacing(12);
    m_symbol = symbolLabel(QStringLiteral("video.fill"), systemBlue(), 48, this);
    header->addWidget(m_symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel(localized(u"检测到会议"), this);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    auto* running = new QLabel(localizedFormat(u"检测到 %@ 正在运行", {meeting.displayName}), this);
    running->setTextFormat(Qt::PlainText);
    running->setAlignment(Qt::AlignCenter);
    header->addWidget(running);
    layout->addLayout(header);

    auto* options = new QVBoxLayout;
    options->setContentsMargins(20, 0, 20, 0);
    auto* record = new QCheckBox(localized(u"开始会议记录"), this);
    // Ticked and disabled: it tells the user what starting includes and offers no choice. The
    // start callback reports the system-audio switch alone.
    record->setChecked(true);
    record->setEnabled(false);
    options->addWidget(record);
    m_systemAudio = new QCheckBox(localized(u"同时捕获系统音频（对方的声音）"), this);
    m_systemAudio->setToolTip(localized(u"需要安装 BlackHole 虚拟音频设备才能捕获系统音频"));
    options->addWidget(m_systemAudio);
    m_warning = new QWidget(this);
    auto* warning = new QHBoxLayout(m_warning);
    warning->setContentsMargins(24, 4, 0, 0);
    auto* missing = new QLabel(QStringLiteral("⚠ ") + localized(u"未检测到 BlackHole，请先安装"), m_warning);
    missing->setStyleSheet(QStringLiteral("color: orange"));
    warning->addWidget(missing);
    auto* guide = new QPushButton(localized(u"查看安装指南"), m_warning);
    guide->setFlat(true);
    warning->addWidget(guide);
    warning->addStretch();
    options->addWidget(m_warning);
    layout->addLayout(options);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(localized(u"取消"), this);
    m_start = new QPushButton(localized(u"开始记录"), this);
    m_start->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_start);
    buttons->addStretch();
    layout->addLayout(buttons);

    // Shared by the button and both shortcuts. The switch is read when the action runs, so the
    // callback gets its final state.
    auto start = [this, onStartRecording] { onStartRecording(m_systemAudio->isChecked()); };
    connect(m_start, &QPushButton::clicked, this, start);
    connect(m_cancel, &QPushButton::clicked, this, [onDismiss] { onDismiss(); });
    auto* startKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(startKeys, &QShortcut::activated, this, start);
    // Qt treats the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    auto* startEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(startEnter, &QShortcut::activated, this, start);
    // Escape alone, as in any dialog, and with Ctrl: the same as "取消".
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Escape), QKeySequence(Qt::Key_Escape)}) {
        auto* dismissKeys = new QShortcut(keys, this);
        connect(dismissKeys, &QShortcut::activated, this, [onDismiss] { onDismiss(); });
    }
    // No driver page on Linux: the set-up steps instead.
    connect(guide, &QPushButton::clicked, this, [this] {
        QMessageBox box(QMessageBox::Information, localized(u"查看安装指南"), BlackHoleSetup::systemAudioText(),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    // The warning depends on two things that change independently, the switch and the device's
    // availability, so either change works it out again.
    connect(m_systemAudio, &QCheckBox::toggled, this, &MeetingDetectionAlertView::updateWarning);
    connect(&m_service, &SystemAudioCaptureService::isBlackHoleAvailableChanged, this,
            &MeetingDetectionAlertView::updateWarning);
    // Hides the row before the first showing, since the switch starts unticked.
    updateWarning();
}

void MeetingDetectionAlertView::updateWarning()
{
    // Ticked without the device shows the row; unticking the switch or the device appearing hides
    // it. The start button stays enabled in either case.
    m_warning->setVisible(m_systemAudio->isChecked() && !m_service.isBlackHoleAvailable());
}

MeetingDetectionWindowManager::MeetingDetectionWindowManager(SystemAudioCaptureService& systemAudio,
                                                             MeetingSoftwareDetector* detector, QObject* parent)
    : QObject(parent)
    , m_systemAudio(systemAudio)
{
    // The detector is optional; without one the window stays until the user acts or another call
    // to show replaces it.
    if (detector) {
        // The alert is about a running application: once it has gone, the
        // window goes too, as if dismissed.
        connect(detector, &MeetingSoftwareDetector::detectedMeetingChanged, this, [this, detector] {
            const std::optional<MeetingSoftware> running = detector->detectedMeeting();
            // A different application counts as gone too: if the window names one and the detector
            // now reports another, the window is dismissed just as when nothing is detected.
            if (m_window && m_shownBundleId && (!running || running->bundleId != *m_shownBundleId) && m_dismiss) {
                const std::function<void()> dismiss = m_dismiss; // closing drops the member
                dismiss();
            }
        });
    }
}

MeetingDetectionWindowManager::~MeetingDetectionWindowManager()
{
    // The window has no parent to delete it. Neither of the caller's actions runs here, and a null
    // pointer is harmless.
    delete m_window.data();
}

void MeetingDetectionWindowManager::closeWindow()
{
    // Usually reached from a click or shortcut inside this very window, so deletion is deferred
    // until the event loop runs again; deleting at once would destroy the sender in the middle of
    // its signal. Clearing the pointer straight away lets show put a new window there without
    // waiting.
    if (m_window) {
        m_window->close();
        m_window->deleteLater();
    }
    m_window.clear();
    m_shownBundleId.reset();
    m_dismiss = {};
}

void MeetingDetectionWindowManager::show(const MeetingSoftware& meeting, std::function<void(bool)> start,
                                         std::function<void()> dismiss)
{
    // One window at a time: an earlier alert goes without its start or dismiss action being run.
    closeWindow();
    // Serves both the view's cancel paths and the detector handler, so leaving by either runs the
    // same steps. An empty caller action is allowed and simply closes the window.
    const auto dismissed = [this, dismiss] {
        if (dismiss)
            dismiss();
        closeWindow();
    };
    auto* window = new MeetingDetectionAlertView(
        meeting, m_systemAudio,
        [this, start](bool system) {
            if (start)
                start(system);
            closeWindow();
        },
        dismissed);
    // CustomizeWindowHint turns off the default decorations, leaving the title and close button
    // named here.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                           Qt::CustomizeWindowHint);
    window->setWindowTitle(localized(u"检测到会议"));
    window->setFixedSize(400, 300);
    // The size must be fixed first, as the offset is half of it. On a 1920 × 1080 free area at the
    // origin, the centre (959, 539) less (199, 149) puts the top left corner at (760, 390).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // Set together after closeWindow has cleared the previous values, so the detector handler
    // compares against the application this window names.
    m_window = window;
    m_shownBundleId = meeting.bundleId;
    m_dismiss = dismissed;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace tarno::meeting
