#include "meeting/MeetingSoftwareDetector.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

// After Qt: X11 defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarno::meeting {

namespace {

constexpr QStringView kMeetingSoftwareDetectorType = u"MeetingSoftwareDetector";

QString baseName(const QByteArray& path)
{
    const QString p = QString::fromLocal8Bit(path);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

} // namespace

const QList<MeetingSoftwareRow>& MeetingSoftwareDetector::table()
{
    static const QList<MeetingSoftwareRow> rows = {
        {{QStringLiteral("腾讯会议"), QStringLiteral("com.tencent.meeting"), QStringLiteral("腾讯会议")},
         {QStringLiteral("wemeetapp")}},
        {{QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")}, {QStringLiteral("zoom")}},
        {{QStringLiteral("Microsoft Teams"), QStringLiteral("com.microsoft.teams"), QStringLiteral("Microsoft Teams")},
         {QStringLiteral("teams"), QStringLiteral("teams-for-linux")}},
        {{QStringLiteral("钉钉"), QStringLiteral("com.alibaba.DingTalk"), QStringLiteral("钉钉")},
         {QStringLiteral("dingtalk"), QStringLiteral("com.alibabainc.dingtalk")}},
        {{QStringLiteral("飞书"), QStringLiteral("com.bytedance.ee.lark"), QStringLiteral("飞书")},
         {QStringLiteral("feishu"), QStringLiteral("lark")}},
        {{QStringLiteral("Google Meet"), QStringLiteral("com.google.Chrome"), QStringLiteral("Google Meet")},
         {QStringLiteral("chrome"), QStringLiteral("chromium"), QStringLiteral("google-chrome")},
         true},
        {{QStringLiteral("Webex"), QStringLiteral("com.cisco.webexmeetingsapp"), QStringLiteral("Webex")},
         {QStringLiteral("CiscoCollabHost")}},
        {{QStringLiteral("Skype"), QStringLiteral("com.skype.skype"), QStringLiteral("Skype")},
         {QStringLiteral("skypeforlinux")}},
    };
    return rows;
}

bool MeetingSoftwareDetector::titleNamesCall(const QString& title)
{
    static const QRegularExpression call(QStringLiteral("^Meet [-\u2013] [a-z]{3}-[a-z]{4}-[a-z]{3}(?![a-z-])"));
    return call.match(title).hasMatch();
}

QList<RunningProcess> MeetingSoftwareDetector::ownProcesses()
{
    QList<RunningProcess> out;
    const uid_t me = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<qint64> pids;
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    for (const qint64 pid : pids) {
        const QByteArray dir = "/proc/" + QByteArray::number(pid);
        struct stat st {};
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        RunningProcess p;
        p.pid = pid;
        QFile comm(QString::fromLatin1(dir + "/comm"));
        if (comm.open(QIODevice::ReadOnly))
            p.comm = QString::fromLocal8Bit(comm.readAll()).trimmed();
        char target[4096];
        const ssize_t n = ::readlink((dir + "/exe").constData(), target, sizeof target - 1);
        if (n > 0) {
            QByteArray exe(target, n);
            if (exe.endsWith(" (deleted)"))
                exe.chop(10);
            p.executableName = baseName(exe);
        }
        QFile cmdline(QString::fromLatin1(dir + "/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray args = cmdline.read(4096);
            p.argv0Name = baseName(args.left(args.indexOf('\0') < 0 ? args.size() : args.indexOf('\0')));
        }
        out.append(p);
    }
    return out;
}

QSet<qint64> MeetingSoftwareDetector::x11CallWindowOwners()
{
    QSet<qint64> owners;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return owners;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return owners;
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", True);
    const Atom wmName = XInternAtom(display, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
    auto property = [display](Window w, Atom name, Atom type, unsigned long& count) -> unsigned char* {
        Atom actualType = 0;
        int format = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        count = 0;
        if (name == 0 ||
            XGetWindowProperty(display, w, name, 0, 1 << 16, False, type, &actualType, &format, &count, &after,
                               &data) != Success)
            return nullptr;
        if (actualType != type) {
            if (data)
                XFree(data);
            count = 0;
            return nullptr;
        }
        return data;
    };
    unsigned long windowCount = 0;
    unsigned char* list = property(DefaultRootWindow(display), clientList, XA_WINDOW, windowCount);
    if (list) {
        const auto* windows = reinterpret_cast<const Window*>(list);
        for (unsigned long i = 0; i < windowCount; ++i) {
            unsigned long n = 0;
            unsigned char* title = property(windows[i], wmName, utf8, n);
            if (!title)
                continue;
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(title), qsizetype(n));
            XFree(title);
            if (!titleNamesCall(text))
                continue;
            unsigned char* pid = property(windows[i], wmPid, XA_CARDINAL, n);
            if (pid && n > 0)
                owners.insert(qint64(*reinterpret_cast<const unsigned long*>(pid)));
            if (pid)
                XFree(pid);
        }
        XFree(list);
    }
    XCloseDisplay(display);
    return owners;
}

MeetingSoftwareDetector::MeetingSoftwareDetector(ProcessList processes, CallWindowOwners callWindows,
                                                 int intervalMs, QObject* parent)
    : QObject(parent)
    , m_processes(processes ? std::move(processes) : ProcessList(&MeetingSoftwareDetector::ownProcesses))
    , m_callWindows(callWindows ? std::move(callWindows) : CallWindowOwners(&MeetingSoftwareDetector::x11CallWindowOwners))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MeetingSoftwareDetector::checkForMeetingSoftware);
    startMonitoring();
}

MeetingSoftwareDetector& MeetingSoftwareDetector::shared()
{
    static auto* detector = new MeetingSoftwareDetector({}, {}, 3000, QCoreApplication::instance());
    return *detector;
}

void MeetingSoftwareDetector::startMonitoring()
{
    m_timer.stop();
    logLine(u"🔍", kMeetingSoftwareDetectorType, u"开始监控会议软件...");
    m_timer.start();
    checkForMeetingSoftware();
}

void MeetingSoftwareDetector::checkForMeetingSoftware()
{
    const QList<RunningProcess> processes = m_processes();
    std::optional<QSet<qint64>> callOwners;
    const MeetingSoftwareRow* found = nullptr;
    for (const RunningProcess& p : processes) {
        for (const MeetingSoftwareRow& row : table()) {
            const bool named = row.processNames.contains(p.comm) || row.processNames.contains(p.executableName) ||
                               row.processNames.contains(p.argv0Name);
            if (!named)
                continue;
            if (row.needsCallWindow) {
                if (!callOwners)
                    callOwners = m_callWindows();
                if (!callOwners->contains(p.pid))
                    continue;
            }
            found = &row;
            break;
        }
        if (found)
            break;
    }
    if (found) {
        if (m_lastDetectedApp == found->software.bundleId)
            return;
        logLine(u"✅", kMeetingSoftwareDetectorType, QStringLiteral("检测到会议软件: ") + found->software.displayName);
        m_detectedMeeting = found->software;
        m_isMeetingActive = true;
        m_lastDetectedApp = found->software.bundleId;
        Q_EMIT detectedMeetingChanged();
        if (m_onMeetingDetected)
            m_onMeetingDetected(found->software);
        return;
    }
    if (m_isMeetingActive) {
        logLine(u"ℹ️", kMeetingSoftwareDetectorType, u"会议软件已退出");
        m_detectedMeeting.reset();
        m_isMeetingActive = false;
        m_lastDetectedApp.reset();
        Q_EMIT detectedMeetingChanged();
    }
}

} // namespace tarno::meeting
