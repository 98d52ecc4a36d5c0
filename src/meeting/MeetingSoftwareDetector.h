#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace tarno::meeting {

// One known meeting application.
struct MeetingSoftware
{
    QString name;
    QString bundleId;
    QString displayName;

    bool operator==(const MeetingSoftware&) const = default;
};

// A row of the table: the application and the process names it runs under
// on Linux. A browser row matches only while the process shows a call
// window.
struct MeetingSoftwareRow
{
    MeetingSoftware software;
    QStringList processNames;
    bool needsCallWindow = false;
};

// One of our own processes: /proc/PID/comm (at most 15 characters) and the
// base names of its executable and of argv[0].
struct RunningProcess
{
    qint64 pid = 0;
    QString comm;
    QString executableName;
    QString argv0Name;
};

// Watches our own processes for a known meeting application and reports
// one when it starts running; the report is not repeated while that
// application keeps coming first. Polls at once and then every 3.0 s. GUI
// thread.
class MeetingSoftwareDetector final : public QObject
{
    Q_OBJECT

public:
    // Our user's processes in ascending PID order.
    using ProcessList = std::function<QList<RunningProcess>()>;
    // PIDs owning a top-level window whose title names a call.
    using CallWindowOwners = std::function<QSet<qint64>()>;

    static const QList<MeetingSoftwareRow>& table();
    // "Meet - abc-defg-hij …", with a hyphen or an en dash after "Meet".
    static bool titleNamesCall(const QString& title);
    static QList<RunningProcess> ownProcesses();
    // Through the EWMH window list of the X display; empty without one.
    static QSet<qint64> x11CallWindowOwners();

    MeetingSoftwareDetector(ProcessList processes, CallWindowOwners callWindows, int intervalMs = 3000,
                            QObject* parent = nullptr);
    static MeetingSoftwareDetector& shared();

    std::optional<MeetingSoftware> detectedMeeting() const { return m_detectedMeeting; }
    bool isMeetingActive() const { return m_isMeetingActive; }
    std::optional<QString> lastDetectedApp() const { return m_lastDetectedApp; }
    void setOnMeetingDetected(std::function<void(const MeetingSoftware&)> callback)
    {
        m_onMeetingDetected = std::move(callback);
    }

    void startMonitoring();
    void checkForMeetingSoftware();

Q_SIGNALS:
    void detectedMeetingChanged();

private:
    ProcessList m_processes;
    CallWindowOwners m_callWindows;
    QTimer m_timer;
    std::optional<MeetingSoftware> m_detectedMeeting;
    bool m_isMeetingActive = false;
    std::optional<QString> m_lastDetectedApp;
    std::function<void(const MeetingSoftware&)> m_onMeetingDetected;
};

} // namespace tarno::meeting
