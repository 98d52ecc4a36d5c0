#pragma once

#include <QObject>

namespace tarno::app {

// The application's lifecycle callbacks: launch, window titles, hiding on
// the last close, reopening and termination.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);

    void applicationDidFinishLaunching();
    void setupWindowTitles();
    void applicationWillTerminate();
    void lastWindowClosed();
    // A second launch or the desktop asking to reopen the program.
    void handleReopen();

private:
    bool m_titlesObserved = false;
};

} // namespace tarno::app
