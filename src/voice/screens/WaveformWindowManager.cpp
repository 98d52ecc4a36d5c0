#include "voice/screens/WaveformWindowManager.h"

#include "platform/Log.h"

namespace tarno::voice {
namespace {
constexpr auto kType = u"WaveformWindowManager";
}

WaveformWindowManager::WaveformWindowManager(QObject* parent) : QObject(parent) {}

WaveformWindowManager::~WaveformWindowManager()
{
    delete m_window;
}

WaveformWindowManager& WaveformWindowManager::shared()
{
    static auto* manager = new WaveformWindowManager();
    return *manager;
}

void WaveformWindowManager::cleanup()
{
    logLine(u"🧹", kType, u"cleanup() 被调用，强制清理窗口");
    if (m_window) {
        logLine(u"🧹", kType, u"强制关闭窗口...");
        m_window->close();
        delete m_window;
        setVisible(false);
        logLine(u"✅", kType, u"窗口已强制清理");
        return;
    }
    logLine(u"ℹ️", kType, u"窗口不存在，无需清理");
    setVisible(false);
}

void WaveformWindowManager::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    Q_EMIT visibleChanged(visible);
}

} // namespace tarno::voice
