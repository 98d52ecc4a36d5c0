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
    // The desktop asking to reopen the program: the window shows if hidden.
    void handleReopen();
    // A second launch: the window shows and takes the focus, with the
    // launch's activation token where it had one.
    void handleSecondLaunch(const QString& activationToken);

private:
    bool m_titlesObserved = false;
};

} // namespace tarno::app
