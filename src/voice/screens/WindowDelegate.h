#pragma once

#include <QObject>
#include <QPointer>

namespace tarno::voice {

class WaveformWindowManager;

// Watches the waveform window for its manager and notes when it is about to
// close. The window owns it; the manager keeps no reference to it.
class WindowDelegate final : public QObject
{
    Q_OBJECT

public:
    // Installs itself on the window as a child of it.
    WindowDelegate(WaveformWindowManager* manager, QWidget* window);

    WaveformWindowManager* manager() const { return m_manager; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<WaveformWindowManager> m_manager;
};

} // namespace tarno::voice
