#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::app {

// Keeps the main window's size and place across launches: restores what
// the defaults store holds under "mainWindowGeometry" and stores it again
// shortly after each move or resize, and when asked (at quit).
class MainWindowPlacement final : public QObject
{
    Q_OBJECT
public:
    static QString key();
    static constexpr int saveDelayMs = 500;

    MainWindowPlacement(QWidget& window, platform::DefaultsStore& defaults, QObject* parent = nullptr);

    // False when nothing usable is stored: the window keeps its size.
    bool restore();
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    platform::DefaultsStore& m_defaults;
    QTimer m_saveTimer;
};

} // namespace tarno::app
