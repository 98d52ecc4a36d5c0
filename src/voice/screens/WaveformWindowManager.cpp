/*
 * Creates, updates and removes the one small window a dictation reports in. show() replaces any
 * window with a fresh WaveformView, the state setters change what it displays through
 * stateChanged, and the end states start a timer that calls hide(). hide() closes the window at
 * once but deletes it a little later, while cleanup() does both immediately. Between closing and
 * deletion m_window and m_closedWindow name the same widget; both are QPointers and turn null when
 * it is deleted.
 */
#include "voice/screens/WaveformWindowManager.h"

#include "preferences/UserPreferences.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "voice/screens/WaveformView.h"
#include "voice/screens/WindowDelegate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace tarno::voice {
namespace {
constexpr auto kWaveformWindowManagerType = u"WaveformWindowManager";
constexpr int kReferenceCleanupMs = 300;
constexpr int kHideAfterCorrectedMs = 1000;
constexpr int kHideAfterOtherEndMs = 800;
// Long enough to read a sentence or two.
constexpr int kHideAfterFailureMs = 5000;
constexpr int kFailureMaxWidth = 460;
// Our notional "status window" level: always above normal windows.
constexpr int kStatusWindowLevel = 25;

} // namespace

WaveformWindowManager::WaveformWindowManager(preferences::UserPreferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences)
{
    m_cleanupTask.setSingleShot(true);
    connect(&m_cleanupTask, &QTimer::timeout, this, [this] {
        logLine(u"📊", kWaveformWindowManagerType, u"延迟清理窗口引用");
        // Deletes the widget through whichever pointer still holds it; when both do, one delete
        // nulls the two.
        if (m_closedWindow && m_window == m_closedWindow) {
            delete m_window;
            m_window = nullptr;
        } else if (m_closedWindow) {
            delete m_closedWindow;
        }
        m_closedWindow = nullptr;
        setVisible(false);
        logLine(u"✅", kWaveformWindowManagerType, QStringLiteral("波形窗口已隐藏，isVisible=") + logFlag(m_isVisible));
    });
    m_pendingHide.setSingleShot(true);
    connect(&m_pendingHide, &QTimer::timeout, this, &WaveformWindowManager::hide);
}

WaveformWindowManager::~WaveformWindowManager()
{
    // The shared manager goes with the application object's children, after
    // the window system is gone: the program closes its windows at quit
    // (cleanup()), and any left by then must not be touched.
    if (!QCoreApplication::instance())
        return;
    // If both pointers name one widget, this delete nulls the second, and deleting null does
    // nothing.
    delete m_window;
    delete m_closedWindow;
}

// The first call must come after the application object exists, because qApp becomes the parent.
WaveformWindowManager& WaveformWindowManager::shared()
{
    static auto* manager = new WaveformWindowManager(preferences::UserPreferences::shared(), qApp);
    return *manager;
}

QRect WaveformWindowManager::windowFrame(WaveformWindowStyle style, WaveformWindowPosition position,
                                         const QRect& available)
{
    const QSizeF size = waveformWindowSize(style);
    const int w = qRound(size.width());
    const int h = qRound(size.height());
    // Without a screen the area is empty, and the window goes to the origin.
    if (available.isEmpty())
        return {0, 0, w, h};
    // The placement rule counts y upwards from the bottom of the visible
    // area; Qt counts downwards from its top.
    const QPointF up = waveformWindowOrigin(position, size, QRectF(available.x(), 0, available.width(), available.height()));
    // For an area with top 30 and height 1000, an upward y of 100 and a window 40 high, y is 30 +
    // 1000 - 100 - 40 = 890. The rule was given an area starting at y 0, so top is added here.
    const int y = available.top() + available.height() - qRound(up.y()) - h;
    return {qRound(up.x()), y, w, h};
}

// Stores before emitting, so a listener that asks state() gets the new value. It emits even when
// the state is unchanged, which restarts the view's motion.
void WaveformWindowManager::setState(WaveformWindowState state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

// Emits equal values too: each arrival during recording holds the view's idle motion off for
// another 200 ms.
void WaveformWindowManager::setAudioLevel(float level)
{
    m_audioLevel = level;
    Q_EMIT audioLevelChanged(level);
}

void WaveformWindowManager::setVisible(bool visible)
{
    const bool changed = m_isVisible != visible;
    m_isVisible = visible;
    if (changed)
        Q_EMIT visibleChanged(visible);
}

// Unlike hide(), leaves nothing to the timer: the widget is gone on return, so callers must keep
// no raw pointer to it.
void WaveformWindowManager::closeWindow()
{
    if (!m_window)
        return;
    m_window->close();
    delete m_window;
    m_window = nullptr;
}

void WaveformWindowManager::show()
{
    logLine(u"📊", kWaveformWindowManagerType, u"show() 被调用");
    // A cleanup left running from an earlier hide() would report the window invisible while the
    // new one is up.
    m_cleanupTask.stop();
    // Soon after hide() this also clears m_window, as both name the same widget, so the closing
    // below is skipped.
    if (m_closedWindow) {
        delete m_closedWindow;
        m_closedWindow = nullptr;
    }
    m_pendingHide.stop();
    if (m_window) {
        logLine(u"ℹ️", kWaveformWindowManagerType, u"窗口已存在，先关闭旧窗口");
        closeWindow();
    }
    logLine(u"📊", kWaveformWindowManagerType, u"创建波形窗口...");
    // Set before the view is built, because its constructor reads the state. The level of 0 also
    // goes out before the view listens, so it starts with its idle motion.
    setState(WaveformWindowState::recording);
    setAudioLevel(0);

    const WaveformWindowStyle style = m_preferences.waveformWindowStyle();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = windowFrame(style, m_preferences.waveformWindowPosition(),
                                    screen ? screen->availableGeometry() : QRect());
    logLine(u"📊", kWaveformWindowManagerType,
            QStringLiteral("窗口位置: x=%1, y=%2, width=%3, height=%4")
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height()));

    auto* window = new WaveformView(*this);
    window->setObjectName(QStringLiteral("waveformWindow"));
    // Input transparency is a window flag: the attribute alone, set after the
    // flags, keeps the window taking the clicks meant for the one beneath.
    window->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                           Qt::WindowTransparentForInput);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setFocusPolicy(Qt::NoFocus);
    window->setGeometry(frame);
    new WindowDelegate(this, window);
    m_window = window;

    logLine(u"📊", kWaveformWindowManagerType, u"显示窗口...");
    logLine(u"📊", kWaveformWindowManagerType, QStringLiteral("窗口层级: %1").arg(kStatusWindowLevel));
    logLine(u"📊", kWaveformWindowManagerType, QStringLiteral("窗口alpha: %1").arg(window->windowOpacity(), 0, 'f', 1));
    window->show();
    window->raise();
    logLine(u"📊", kWaveformWindowManagerType, u"窗口显示后状态:");
    logLine(u"📊", kWaveformWindowManagerType, QStringLiteral("   - isVisible: ") + logFlag(window->isVisible()));
    logLine(u"📊", kWaveformWindowManagerType, QStringLiteral("   - isOnActiveSpace: true"));
    logLine(u"📊", kWaveformWindowManagerType, QStringLiteral("   - orderedIndex: 0"));
    logLine(u"📊", kWaveformWindowManagerType, QStringLiteral("   - screen: ") + (screen ? screen->name() : QStringLiteral("nil")));
    setVisible(true);
    logLine(u"✅", kWaveformWindowManagerType, QStringLiteral("波形窗口已显示，isVisible=") + logFlag(m_isVisible));
}

// Keeps the closed widget for 300 ms, scaled, until the cleanup timer deletes it; window() still
// returns it meanwhile. Calling again in that time closes the same widget and restarts the timer.
void WaveformWindowManager::hide()
{
    logLine(u"📊", kWaveformWindowManagerType, u"hide() 被调用");
    m_cleanupTask.stop();
    m_pendingHide.stop();
    if (m_window) {
        logLine(u"📊", kWaveformWindowManagerType, u"关闭窗口...");
        m_window->close();
        // On a second hide() both pointers name the window still in use here, which must not be
        // deleted yet.
        if (m_closedWindow && m_closedWindow != m_window)
            delete m_closedWindow;
        m_closedWindow = m_window;
        m_cleanupTask.start(platform::TimeScale::scaled(kReferenceCleanupMs));
        setVisible(false);
        return;
    }
    logLine(u"ℹ️", kWaveformWindowManagerType, u"窗口不存在，无需关闭");
    setVisible(false);
}

// Starting a running timer restarts it, so the latest end state sets the delay: a failure 500 ms
// after a corrected state hides the window 800 ms after the failure.
void WaveformWindowManager::scheduleHide(int delayMs)
{
    m_pendingHide.start(platform::TimeScale::scaled(delayMs));
}

void WaveformWindowManager::setTranscribing()
{
    logLine(u"📊", kWaveformWindowManagerType, u"切换到转文字状态");
    // State first, level second: the view ignores levels outside recording, so the 0 doesn't reach
    // its bars. The setters below keep the same order.
    setState(WaveformWindowState::transcribing);
    setAudioLevel(0);
}

void WaveformWindowManager::setAICorrecting()
{
    logLine(u"📊", kWaveformWindowManagerType, u"设置AI修正中状态");
    setState(WaveformWindowState::aiCorrecting);
    setAudioLevel(0);
}

void WaveformWindowManager::setAICorrected()
{
    logLine(u"📊", kWaveformWindowManagerType, u"设置AI修正成功状态");
    setState(WaveformWindowState::aiCorrected);
    setAudioLevel(0);
    scheduleHide(kHideAfterCorrectedMs);
}

void WaveformWindowManager::setAICorrectionFailed()
{
    logLine(u"📊", kWaveformWindowManagerType, u"设置AI修正失败状态");
    setState(WaveformWindowState::aiCorrectionFailed);
    setAudioLevel(0);
    scheduleHide(kHideAfterOtherEndMs);
}

void WaveformWindowManager::setAICorrectionDisabled()
{
    logLine(u"📊", kWaveformWindowManagerType, u"设置AI修正未启用状态");
    setState(WaveformWindowState::aiCorrectionDisabled);
    setAudioLevel(0);
    scheduleHide(kHideAfterOtherEndMs);
}

void WaveformWindowManager::setRecognitionFailed(const QString& message)
{
    logLine(u"📊", kWaveformWindowManagerType, u"设置识别失败状态");
    // Stored before setState(), because the view asks for the message when it hears of the new
    // state.
    m_failureMessage = message;
    if (m_window) {
        // The capsule grows around its place to hold the message.
        const QRect frame = m_window->geometry();
        const QSize needed = failureMessageSize(message, m_window->font(), kFailureMaxWidth);
        const int w = std::max(frame.width(), needed.width());
        const int h = std::max(frame.height(), needed.height());
        // Keeps the centre: a frame at x 900, 120 wide, has its centre at 959, so a needed width
        // of 300 starts at 959 - 150 = 809.
        QRect grown(frame.center().x() - w / 2, frame.center().y() - h / 2, w, h);
        if (QScreen* screen = m_window->screen()) {
            const QRect available = screen->availableGeometry();
            // std::clamp needs a lower bound that is not above the upper one. The max() ensures
            // that when the window is wider than the screen, and the window then starts at the
            // left edge.
            grown.moveLeft(std::clamp(grown.left(), available.left(), std::max(available.left(), available.right() - w)));
            grown.moveTop(std::clamp(grown.top(), available.top(), std::max(available.top(), available.bottom() - h)));
        }
        m_window->setGeometry(grown);
        m_window->setAccessibleName(message);
    }
    setState(WaveformWindowState::recognitionFailed);
    setAudioLevel(0);
    scheduleHide(kHideAfterFailureMs);
}

void WaveformWindowManager::cleanup()
{
    logLine(u"🧹", kWaveformWindowManagerType, u"cleanup() 被调用，强制清理窗口");
    m_cleanupTask.stop();
    // When both name the same widget, it is left to closeWindow(), which closes it before
    // deleting.
    if (m_closedWindow && m_closedWindow != m_window) {
        delete m_closedWindow;
        m_closedWindow = nullptr;
    }
    if (m_window) {
        logLine(u"🧹", kWaveformWindowManagerType, u"强制关闭窗口...");
        closeWindow();
        m_closedWindow = nullptr;
        setVisible(false);
        logLine(u"✅", kWaveformWindowManagerType, u"窗口已强制清理");
        return;
    }
    logLine(u"ℹ️", kWaveformWindowManagerType, u"窗口不存在，无需清理");
    setVisible(false);
}

} // namespace tarno::voice
