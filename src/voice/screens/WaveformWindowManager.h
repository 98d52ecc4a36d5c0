#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tarno::voice {

// Owns the floating waveform window of push-to-talk dictation.
class WaveformWindowManager final : public QObject
{
    Q_OBJECT

public:
    explicit WaveformWindowManager(QObject* parent = nullptr);
    ~WaveformWindowManager() override;

    static WaveformWindowManager& shared();

    bool isVisible() const { return m_isVisible; }
    // Closes any waveform window at once and drops a pending delayed hide.
    void cleanup();

Q_SIGNALS:
    void visibleChanged(bool visible);

private:
    void setVisible(bool visible);

    QPointer<QWidget> m_window;
    bool m_isVisible = false;
};

} // namespace tarno::voice
