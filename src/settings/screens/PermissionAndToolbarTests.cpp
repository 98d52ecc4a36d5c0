/*
 * Runs the settings tab's manual checks: a microphone permission test that can end in an alert,
 * and a short showing of the waveform window. The status number from the microphoneStatus hook
 * picks the alert; status 0 leads to a second reading, whose answer goes through
 * handleMicrophoneAccessResult(). The window test records what it shows in a process-wide list, so
 * that its delayed hide can tell those windows from a dictation's. A test whose hook is unset
 * shows nothing.
 */
#include "settings/screens/PermissionAndToolbarTests.h"

#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"
#include "voice/screens/WaveformWindowManager.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace tarno::settings {
namespace {

// Log lines from this class carry the tab's name, not its own.
constexpr auto kPermissionAndToolbarTestsType = u"QuickSettingsTab";
constexpr int kToolbarTestMs = 3000;

// The windows the toolbar test has shown; a window not among them came from
// a dictation.
std::vector<QPointer<QWidget>>& testWindows()
{
    // Shared by all instances and kept for the life of the process, because a hide can come due
    // after the object that started it is gone. An entry turns null when its window is destroyed.
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

bool isTestWindow(const QWidget* window)
{
    auto& windows = testWindows();
    // Drops the entries of destroyed windows, so that the list doesn't grow with each test.
    std::erase_if(windows, [](const QPointer<QWidget>& w) { return w.isNull(); });
    for (const QPointer<QWidget>& w : windows) {
        if (w == window)
            return true;
    }
    return false;
}

} // namespace

PermissionAndToolbarTests::PermissionAndToolbarTests(SettingsHooks hooks, QWidget* alertParent)
    : QObject(alertParent), m_hooks(std::move(hooks)), m_alertParent(alertParent)
{
}

void PermissionAndToolbarTests::testMicrophonePermission()
{
    logLine(u"🧪", kPermissionAndToolbarTestsType, u"测试麦克风权限");
    if (!m_hooks.microphoneStatus)
        return;
    // Guards against an answer that comes after this object is destroyed: the pointer is then null
    // and the callback returns.
    QPointer<PermissionAndToolbarTests> self(this);
    m_hooks.microphoneStatus([self](int status) {
        if (!self)
            return;
        logLine(u"🎤", kPermissionAndToolbarTestsType, QStringLiteral("当前麦克风权限状态: ") + QString::number(status));
        switch (status) {
        case 1:
        case 2:
            logLine(u"⚠️", kPermissionAndToolbarTestsType, u"麦克风权限被拒绝或受限");
            self->showPermissionDeniedAlert();
            break;
        case 3:
            logLine(u"✅", kPermissionAndToolbarTestsType, u"麦克风权限已授权");
            self->showPermissionAlreadyGrantedAlert();
            break;
        case 0:
            logLine(u"🎤", kPermissionAndToolbarTestsType, u"权限未确定，请求麦克风权限...");
            // No prompt exists here: a fresh reading is the answer.
            self->m_hooks.microphoneStatus([self](int answer) {
                // The result is handled in a later turn of the event loop, not inside the hook's
                // callback. Only 3 counts as granted, so a second reading of 0 makes answer == 3
                // false and opens the denied alert.
                QTimer::singleShot(0, self, [self, answer] {
                    if (self)
                        self->handleMicrophoneAccessResult(answer == 3);
                });
            });
            break;
        default:
            logLine(u"⚠️", kPermissionAndToolbarTestsType, u"未知的权限状态");
            break;
        }
    });
}

void PermissionAndToolbarTests::handleMicrophoneAccessResult(bool granted)
{
    if (granted) {
        logLine(u"✅", kPermissionAndToolbarTestsType, u"用户已授权麦克风权限");
        showPermissionGrantedAlert();
    } else {
        logLine(u"❌", kPermissionAndToolbarTestsType, u"用户拒绝了麦克风权限");
        showPermissionDeniedAlert();
    }
}

// Opens a window-modal alert and returns at once; open() doesn't wait for an answer. The title key
// gives both the window title and the main text. The first of buttonKeys becomes the accept and
// default button, each later one a reject button: "open.system.settings" and "later" give one of
// each. The keys also serve as the buttons' object names.
QMessageBox* PermissionAndToolbarTests::openAlert(bool warning, const QString& titleKey,
                                                  const QString& descriptionKey, const QStringList& buttonKeys)
{
    auto* alert = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information,
                                  preferences::localized(titleKey), preferences::localized(titleKey),
                                  QMessageBox::NoButton, m_alertParent);
    alert->setObjectName(QStringLiteral("permissionAlert"));
    // Closing deletes the alert, which sets m_alert back to null, so a caller must not keep the
    // returned pointer.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(preferences::localized(descriptionKey));
    alert->setWindowModality(Qt::WindowModal);
    for (qsizetype i = 0; i < buttonKeys.size(); ++i) {
        QPushButton* button = alert->addButton(preferences::localized(buttonKeys[i]),
                                               i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setObjectName(buttonKeys[i]);
        button->setAccessibleName(button->text());
        if (i == 0)
            alert->setDefaultButton(button);
    }
    m_alert = alert;
    alert->open();
    return alert;
}

void PermissionAndToolbarTests::showPermissionAlreadyGrantedAlert()
{
    openAlert(false, QStringLiteral("permission.already.granted.title"),
              QStringLiteral("permission.already.granted.description"), {QStringLiteral("got.it")});
}

void PermissionAndToolbarTests::showPermissionGrantedAlert()
{
    openAlert(false, QStringLiteral("permission.granted.title"), QStringLiteral("permission.granted.description"),
              {QStringLiteral("great")});
}

void PermissionAndToolbarTests::showPermissionDeniedAlert()
{
    QMessageBox* alert =
        openAlert(true, QStringLiteral("permission.denied.title"), QStringLiteral("permission.denied.description"),
                  {QStringLiteral("open.system.settings"), QStringLiteral("later")});
    QAbstractButton* open = alert->buttons().value(0);
    // A copy of the hook, so that the slot needs nothing from this object, which the alert may
    // outlive.
    const auto openSettings = m_hooks.openMicrophoneSettings;
    connect(alert, &QMessageBox::buttonClicked, alert, [open, openSettings](QAbstractButton* clicked) {
        if (clicked == open && openSettings)
            openSettings();
    });
}

void PermissionAndToolbarTests::testShowToolbar()
{
    logLine(u"🧪", kPermissionAndToolbarTestsType, u"测试显示波形窗口");
    voice::WaveformWindowManager* manager = m_hooks.waveformWindow;
    if (!manager)
        return;
    manager->show();
    testWindows().emplace_back(manager->window());
    // Tied to the manager, not to this tab: it runs after the sheet closed.
    QTimer::singleShot(platform::TimeScale::scaled(kToolbarTestMs), manager, [manager] {
        // A null window goes on to hide() as well; only a live window that isn't in the list stops
        // it.
        QWidget* current = manager->window();
        if (current && !isTestWindow(current))
            return; // a dictation's window since; it is not ours to close
        logLine(u"🧪", kPermissionAndToolbarTestsType, u"测试结束，隐藏窗口");
        manager->hide();
    });
}

void PermissionAndToolbarTests::cleanup()
{
    if (m_hooks.waveformWindow)
        m_hooks.waveformWindow->cleanup();
}

} // namespace tarno::settings
