#pragma once

#include "platform/PortalRequest.h"
#include "voice/PasteKeyPoster.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::voice {

// Takes KWin's answer to the focused-window script: the object tarno shows
// on the session bus for it.
class KWinFocusAnswer final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarno.FocusedWindow")

public:
    using QObject::QObject;

    static QString path() { return QStringLiteral("/org/tarno/FocusedWindow"); }
    static QString interface() { return QStringLiteral("org.tarno.FocusedWindow"); }

public Q_SLOTS:
    Q_SCRIPTABLE void report(const QString& token, const QString& resourceClass, const QString& desktopFileName,
                             const QString& pid);

Q_SIGNALS:
    void reported(const QString& token, const QString& resourceClass, const QString& desktopFileName, qint64 pid);
};

// The paste keys through the desktop portal's RemoteDesktop keyboard
// (org.freedesktop.portal.RemoteDesktop), for desktops whose compositor has
// no virtual keyboard of its own (GNOME, KDE). The first paste opens the
// session: CreateSession, SelectDevices (the keyboard) and Start, where the
// desktop asks the user; the keys wait for that answer, and every call is
// asynchronous. From version 2 of the interface the consent is kept: the
// restore token the portal hands back is stored and sent with the next
// session. A declined session ends the waiting pastes with keysDeclined (the
// text stays on the clipboard); the next paste asks again.
//
// The portal does not say which window has the focus. On KDE Plasma KWin
// does, to a script loaded through its scripting interface, which calls
// back with the active window's resource class and desktop file name; a
// terminal then gets its own paste keys. Without an answer in time the
// usual keys go out and the user is told the text is on the clipboard.
class RemoteDesktopPasteKeyPoster final : public QObject, protected QDBusContext, public PasteKeyPoster
{
    Q_OBJECT

public:
    // portalVersion: the version of the portal's RemoteDesktop interface.
    RemoteDesktopPasteKeyPoster(const QDBusConnection& bus, platform::DefaultsStore& defaults,
                                quint32 portalVersion, QObject* parent = nullptr);
    ~RemoteDesktopPasteKeyPoster() override;

    // The defaults key of the restore token.
    static QString restoreTokenKey();

    QString way() const override;
    // Whether the last lookup learnt the focused window from KWin.
    bool knowsTarget() const override { return m_targetKnown; }
    void findTarget(const PasteWindow& seen, std::function<void(const PasteWindow& target)> found) override;
    // Sends at once where the session has started, without waiting for the
    // portal's answers.
    Result<void> postPaste(int keyDelayMs, PasteKeys keys) override;
    void sendPaste(int keyDelayMs, PasteKeys keys, PasteDone done) override;

private Q_SLOTS:
    void onSessionClosed();

private:
    // The session is gone: what waited for it fails, the next paste asks anew.
    void sessionClosed();
    enum class State
    {
        idle,
        starting,
        started,
    };
    struct Paste
    {
        PasteKeys keys;
        PasteDone done;
    };
    using Granted = std::function<void(const QVariantMap& results)>;

    void startSession();
    // Calls a portal method whose outcome comes as the Response of a
    // request object; granted runs on response 0. A frontend that never
    // answers ends the waiting pastes; the user's own decision may take a
    // while.
    void request(const QString& method, const QVariantList& arguments, QVariantMap options, Granted granted);
    void onStarted(const QVariantMap& results);
    // The first waiting paste, once the one before is out.
    void sendNext();
    void sendKey(const std::shared_ptr<const std::vector<PasteKeyEvent>>& events, std::size_t next, PasteDone done);
    void failWaiting(const Error& error);
    void endSession();
    void answerTarget(const PasteWindow& target, bool known);
    void onFocusReported(const QString& token, const QString& resourceClass, const QString& desktopFileName,
                         qint64 pid);
    void unloadFocusScript();

    QDBusConnection m_bus;
    platform::DefaultsStore& m_defaults;
    quint32 m_version;
    State m_state = State::idle;
    QString m_session;
    // The frontend's unique name: signals from anyone else are not its.
    QString m_portal;
    platform::PortalRequestPtr m_request;
    // The portal closed the session while a request's Response was still to
    // come; the Response says why, so it is heard first.
    bool m_closedWhileAsking = false;
    std::deque<Paste> m_waiting;
    bool m_sending = false;
    quint64 m_tokens = 0;

    // The focused-window lookup through KWin's scripting interface.
    KWinFocusAnswer m_focusAnswer;
    bool m_focusAnswerShown = false;
    QTemporaryDir m_scriptDir;
    QString m_focusToken;
    QString m_focusScript;
    std::function<void(const PasteWindow& target)> m_targetFound;
    QTimer m_targetBound;
    bool m_targetKnown = false;
};

} // namespace tarno::voice
