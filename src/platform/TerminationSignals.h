#pragma once

#include <QObject>

class QSocketNotifier;

namespace tarno::platform {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the GUI thread, so a
// logout or Ctrl+C ends the program through its normal quit path (stores are
// flushed, the tray icon is removed).
class TerminationSignals final : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tarno::platform
