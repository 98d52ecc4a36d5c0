/*
 * Sends paste keystrokes through a portal session, and separately asks KWin which window has the
 * focus. Pastes queue in m_waiting; the first one opens the session through a chain of request()
 * callbacks, and onStarted() then lets sendNext() drain the queue, one paste and one key event at
 * a time. A refusal, a timeout or a declined request goes through failWaiting() and endSession(),
 * back to idle. A focus lookup runs apart from this: findTarget() has KWin run a small script, and
 * the first of its report, a failure or the timer ends the lookup in answerTarget().
 */
#include "voice/RemoteDesktopPasteKeyPoster.h"

#include "platform/DefaultsStore.h"
#include "platform/DesktopPortal.h"
#include "platform/Log.h"
#include "voice/TerminalWindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QUuid>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <memory>
#include <utility>

namespace tarno::voice {
namespace {

constexpr auto kRemoteDesktopType = u"RemoteDesktop";
// A bit in the portal's device mask: SelectDevices asks for it and onStarted() tests the answer
// for it.
constexpr quint32 kKeyboard = 1;
constexpr quint32 kPersistUntilRevoked = 2;
constexpr uint kResponseGranted = 0;
// KWin answers a script within some tens of milliseconds; past this the
// paste goes out with the usual keys.
constexpr int kTargetBoundMs = 400;

QString kwinService()
{
    return QStringLiteral("org.kde.KWin");
}

QString kwinScriptingInterface()
{
    return QStringLiteral("org.kde.kwin.Scripting");
}

// A JavaScript string literal of text (a bus name, a path, a token).
QString jsString(const QString& text)
{
    QString quoted = text;
    // Backslashes go first; the other way round, the backslash put before a quote would itself be
    // doubled and the quote would end the literal. So a"b becomes "a\"b".
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + u'"';
}

QString remoteDesktopInterface()
{
    return QStringLiteral("org.freedesktop.portal.RemoteDesktop");
}

using platform::portal::sessionInterface;

} // namespace

// The script passes each value as a string, to match this slot's signature. Text that is no number
// gives pid 0.
void KWinFocusAnswer::report(const QString& token, const QString& resourceClass, const QString& desktopFileName,
                             const QString& pid)
{
    Q_EMIT reported(token, resourceClass, desktopFileName, pid.toLongLong());
}

RemoteDesktopPasteKeyPoster::RemoteDesktopPasteKeyPoster(const QDBusConnection& bus, platform::DefaultsStore& defaults,
                                                         quint32 portalVersion, QObject* parent)
    : QObject(parent), m_bus(bus), m_defaults(defaults), m_version(portalVersion)
{
    m_targetBound.setSingleShot(true);
    // The bound covers the whole lookup: loading the script, running it and its report back. An
    // answer that comes later finds the token cleared and is ignored.
    connect(&m_targetBound, &QTimer::timeout, this, [this] {
        logLine(u"⚠️", kRemoteDesktopType, u"KWin 未告知焦点窗口，按普通窗口粘贴");
        answerTarget({}, false);
    });
    connect(&m_focusAnswer, &KWinFocusAnswer::reported, this, &RemoteDesktopPasteKeyPoster::onFocusReported);
}

RemoteDesktopPasteKeyPoster::~RemoteDesktopPasteKeyPoster()
{
    // Closes the portal session and takes the script and the object off the bus. Neither the
    // queued pastes' done functions nor a pending found function is called here.
    endSession();
    unloadFocusScript();
    if (m_focusAnswerShown)
        m_bus.unregisterObject(KWinFocusAnswer::path());
}

void RemoteDesktopPasteKeyPoster::findTarget(const PasteWindow&, std::function<void(const PasteWindow& target)> found)
{
    // A lookup still under way is answered as unknown before its callback is replaced, so its
    // caller is not left waiting.
    if (m_targetFound)
        answerTarget({}, false);
    m_targetFound = std::move(found);
    // Registered at the first lookup and kept until destruction; a failed registration is tried
    // again at the next lookup.
    if (!m_focusAnswerShown)
        m_focusAnswerShown =
            m_bus.registerObject(KWinFocusAnswer::path(), &m_focusAnswer, QDBusConnection::ExportScriptableSlots);
    if (!m_focusAnswerShown || !m_scriptDir.isValid()) {
        answerTarget({}, false);
        return;
    }
    // A fresh token per lookup, so a late answer to an earlier one is not
    // taken for this one.
    m_focusToken = QUuid::createUuid().toString(QUuid::Id128);
    const QString file = m_scriptDir.filePath(m_focusToken + QStringLiteral(".js"));
    QFile script(file);
    // KWin 6 names the property activeWindow, KWin 5 activeClient. The call goes to our unique bus
    // name, so no well-known name has to be claimed. With no active window the script sends two
    // empty strings and "0", which onFocusReported() takes as unknown. The four-argument arg()
    // fills the places in one pass, so a percent sign in a value is not taken for a placeholder.
    const QByteArray text =
        QStringLiteral("var w = workspace.activeWindow || workspace.activeClient;\n"
                       "callDBus(%1, %2, %3, \"report\", %4,\n"
                       "    w ? String(w.resourceClass) : \"\", w ? String(w.desktopFileName) : \"\",\n"
                       "    w ? String(w.pid) : \"0\");\n")
            .arg(jsString(m_bus.baseService()), jsString(KWinFocusAnswer::path()),
                 jsString(KWinFocusAnswer::interface()), jsString(m_focusToken))
            .toUtf8();
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) || script.write(text) != text.size()) {
        answerTarget({}, false);
        return;
    }
    // Closing flushes the text to disk; KWin reads the file from its own process once loadScript
    // arrives.
    script.close();
    // A non-empty name tells unloadFocusScript() that there is something to undo, so it is set
    // once the file is complete.
    m_focusScript = QStringLiteral("tarno-focus-") + m_focusToken;
    m_targetBound.start(kTargetBoundMs);
    QDBusMessage load = QDBusMessage::createMethodCall(kwinService(), QStringLiteral("/Scripting"),
                                                       kwinScriptingInterface(), QStringLiteral("loadScript"));
    load << file << m_focusScript;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(load), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, token = m_focusToken](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<int> reply = *w;
                // The lookup may have ended by the timer, or a newer one begun, while KWin was
                // loading; the script is then not run.
                if (token != m_focusToken || !m_targetFound)
                    return;
                if (reply.isError() || reply.value() < 0) {
                    // Not KDE Plasma, or a KWin without scripting.
                    answerTarget({}, false);
                    return;
                }
                // KWin 5 shows a loaded script at /<id>, KWin 6 at
                // /Scripting/Script<id>; the other path just fails.
                const QString id = QString::number(reply.value());
                for (const QString& path : {u'/' + id, QStringLiteral("/Scripting/Script") + id})
                    m_bus.asyncCall(QDBusMessage::createMethodCall(kwinService(), path,
                                                                   QStringLiteral("org.kde.kwin.Script"),
                                                                   QStringLiteral("run")));
            });
}

void RemoteDesktopPasteKeyPoster::onFocusReported(const QString& token, const QString& resourceClass,
                                                  const QString& desktopFileName, qint64 pid)
{
    // answerTarget() leaves m_focusToken empty, so an empty token would match it between lookups;
    // hence the separate test.
    if (token.isEmpty() || token != m_focusToken || !m_targetFound)
        return;
    // One of our own windows says nothing of where the text goes.
    if (pid == QCoreApplication::applicationPid() || (resourceClass.isEmpty() && desktopFileName.isEmpty())) {
        answerTarget({}, false);
        return;
    }
    // The name is the desktop file name where there is one, else the resource class; the choice of
    // keys sees both.
    const QString name = desktopFileName.isEmpty() ? resourceClass : desktopFileName;
    answerTarget({pasteKeysForWindowClass(resourceClass, desktopFileName), name}, true);
}

// Ends a lookup, whatever its outcome. The script is unloaded before the token is cleared because
// the token is part of its file name. m_targetKnown is set before the callback, which may ask
// knowsTarget(). The callback is taken out of the member before it runs, so it can start another
// lookup, and a second answer does nothing.
void RemoteDesktopPasteKeyPoster::answerTarget(const PasteWindow& target, bool known)
{
    m_targetBound.stop();
    unloadFocusScript();
    m_focusToken.clear();
    m_targetKnown = known;
    if (auto found = std::exchange(m_targetFound, nullptr))
        found(target);
}

void RemoteDesktopPasteKeyPoster::unloadFocusScript()
{
    if (m_focusScript.isEmpty())
        return;
    QDBusMessage unload = QDBusMessage::createMethodCall(kwinService(), QStringLiteral("/Scripting"),
                                                         kwinScriptingInterface(), QStringLiteral("unloadScript"));
    // Taking the name out makes a repeated call return early. The reply is not watched, so a
    // desktop without KWin just lets the call fail.
    unload << std::exchange(m_focusScript, QString());
    m_bus.asyncCall(unload);
    QFile::remove(m_scriptDir.filePath(m_focusToken + QStringLiteral(".js")));
}

QString RemoteDesktopPasteKeyPoster::restoreTokenKey()
{
    return QStringLiteral("remoteDesktopRestoreToken");
}

QString RemoteDesktopPasteKeyPoster::way() const
{
    return QStringLiteral("RemoteDesktop 门户");
}

// Does not open a session, unlike sendPaste(). Success means the paste was queued: with no done
// function, a key the portal refuses later is not reported to the caller.
Result<void> RemoteDesktopPasteKeyPoster::postPaste(int, PasteKeys keys)
{
    if (m_state != State::started)
        return Error{noEventSource, QStringLiteral("桌面门户的 RemoteDesktop 会话尚未开始")};
    m_waiting.push_back({keys, {}});
    sendNext();
    return {};
}

void RemoteDesktopPasteKeyPoster::sendPaste(int, PasteKeys keys, PasteDone done)
{
    // Each event waits for the portal's answer to the one before; no pause
    // between them is needed.
    m_waiting.push_back({keys, std::move(done)});
    // While the session is starting nothing more is done here; onStarted() sends what has queued
    // up by then.
    if (m_state == State::idle)
        startSession();
    else if (m_state == State::started)
        sendNext();
}

void RemoteDesktopPasteKeyPoster::startSession()
{
    m_state = State::starting;
    logLine(u"🔐", kRemoteDesktopType, u"向桌面门户请求键盘（RemoteDesktop），等待用户同意...");
    // The counter gives each session of this object its own token: tarno1, then tarno2.
    QVariantMap options{{QStringLiteral("session_handle_token"), QStringLiteral("tarno%1").arg(++m_tokens)}};
    request(QStringLiteral("CreateSession"), {}, std::move(options), [this](const QVariantMap& results) {
        m_session = platform::portal::pathText(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            failWaiting(Error{keysNotOffered, QStringLiteral("桌面门户没有给出会话")});
            endSession();
            return;
        }
        // No service name: naming one makes QtDBus look its owner up with a
        // blocking call. The sender is checked against the portal's instead.
        m_bus.connect(QString(), m_session, sessionInterface(), QStringLiteral("Closed"), this,
                      SLOT(onSessionClosed()));
        QVariantMap select{{QStringLiteral("types"), QVariant::fromValue(kKeyboard)}};
        // Before version 2 the portal keeps no consent and drops these.
        if (m_version >= 2) {
            select.insert(QStringLiteral("persist_mode"), QVariant::fromValue(kPersistUntilRevoked));
            const QString token = m_defaults.stringValue(restoreTokenKey()).value_or(QString());
            if (!token.isEmpty())
                select.insert(QStringLiteral("restore_token"), token);
        }
        // Each step is asked for from the callback of the one before, so Start cannot go out
        // before the devices are selected. Its empty string means the dialog belongs to no parent
        // window.
        request(QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(m_session))}, std::move(select),
                [this](const QVariantMap&) {
                    request(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {},
                            [this](const QVariantMap& started) { onStarted(started); });
                });
    });
}

void RemoteDesktopPasteKeyPoster::request(const QString& method, const QVariantList& arguments, QVariantMap options,
                                          Granted granted)
{
    m_request.reset(new platform::PortalRequest(m_bus, platform::PortalRequest::dialogBound, this));
    connect(m_request.get(), &platform::PortalRequest::refused, this, [this, method](const QDBusError& error) {
        logLine(u"❌", kRemoteDesktopType, method + QStringLiteral(" 失败: ") + error.message());
        failWaiting(Error{keysNotOffered, QStringLiteral("桌面门户拒绝了请求: ") + error.message()});
        endSession();
    });
    connect(m_request.get(), &platform::PortalRequest::timedOut, this, [this] {
        logLine(u"⚠️", kRemoteDesktopType, u"桌面门户未应答，放弃本次粘贴");
        failWaiting(Error{keysNotOffered, QStringLiteral("桌面门户未应答")});
        endSession();
    });
    connect(m_request.get(), &platform::PortalRequest::responded, this,
            [this, granted = std::move(granted)](uint response, const QVariantMap& results) {
                // The sender's name is read before the request is released. The release comes
                // before granted() because that may store the next request in m_request, and
                // because onSessionClosed() takes a set m_request to mean that a Response is still
                // due.
                m_portal = m_request->portal();
                m_request.reset();
                const bool closed = std::exchange(m_closedWhileAsking, false);
                // If the session closed in the meantime, a granted step has nothing left to
                // continue with and is handled as a closed session. A declined one goes on below,
                // so the user's refusal is what gets reported.
                if (response == kResponseGranted) {
                    if (closed)
                        sessionClosed();
                    else
                        granted(results);
                    return;
                }
                // 1: the user declined; 2: the desktop ended the interaction.
                logLine(u"⚠️", kRemoteDesktopType,
                        QStringLiteral("用户未允许通过桌面门户发送按键（response=%1），文本留在剪贴板").arg(response));
                failWaiting(Error{keysDeclined, QStringLiteral("用户未允许通过桌面门户发送按键")});
                endSession();
            });
    m_request->send(remoteDesktopInterface(), method, arguments, std::move(options));
}

void RemoteDesktopPasteKeyPoster::onStarted(const QVariantMap& results)
{
    // Consent may come without the keyboard. A mask of 3 has bit 1 and passes; a mask of 2, or no
    // devices entry at all, gives 0 and counts as declined.
    if ((results.value(QStringLiteral("devices")).toUInt() & kKeyboard) == 0) {
        logLine(u"⚠️", kRemoteDesktopType, u"桌面门户未给出键盘，文本留在剪贴板");
        failWaiting(Error{keysDeclined, QStringLiteral("桌面门户未给出键盘")});
        endSession();
        return;
    }
    const QString token = results.value(QStringLiteral("restore_token")).toString();
    // Replaces the token sent with this session, since the portal's restore tokens serve once. An
    // answer without a token leaves the stored one in place.
    if (!token.isEmpty())
        m_defaults.setString(restoreTokenKey(), token);
    // Set before sendNext(), which sends nothing in any other state.
    m_state = State::started;
    logLine(u"✅", kRemoteDesktopType, u"桌面门户已允许发送按键");
    sendNext();
}

void RemoteDesktopPasteKeyPoster::sendNext()
{
    // m_sending keeps a second paste from mixing its key events with those of the one under way;
    // the finished paste calls sendNext() again.
    if (m_sending || m_waiting.empty() || m_state != State::started)
        return;
    m_sending = true;
    Paste paste = std::move(m_waiting.front());
    m_waiting.pop_front();
    sendKey(std::make_shared<const std::vector<PasteKeyEvent>>(pasteKeyEvents(paste.keys)), 0,
            [this, done = std::move(paste.done)](const Result<void>& outcome) {
                // Cleared before done() runs, so a paste requested from inside it can go out at
                // once. The sendNext() below then finds m_sending set and returns.
                m_sending = false;
                if (done)
                    done(outcome);
                sendNext();
            });
}

// Sends one event and calls itself with the next index when the reply arrives. With four events,
// next runs from 0 to 3, and at 4 the paste is reported as done. The callbacks share the event
// list, which keeps it alive between replies.
void RemoteDesktopPasteKeyPoster::sendKey(const std::shared_ptr<const std::vector<PasteKeyEvent>>& events,
                                          std::size_t next, PasteDone done)
{
    if (next == events->size()) {
        done(Result<void>{});
        return;
    }
    const PasteKeyEvent& event = (*events)[next];
    QDBusMessage call = QDBusMessage::createMethodCall(platform::portal::service(), platform::portal::objectPath(), remoteDesktopInterface(),
                                                       QStringLiteral("NotifyKeyboardKeycode"));
    // QtDBus derives the call's signature from these C++ types, so the object path wrapper and the
    // casts are needed to match the portal's method. The last value is 1 for a press and 0 for a
    // release.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << static_cast<int>(event.evdevCode)
         << static_cast<uint>(event.pressed ? 1 : 0);
    // One at a time: the frontend handles its calls on several threads, so
    // events sent together may reach the desktop out of order (V before
    // Control types a plain v).
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, events, next, done = std::move(done)](QDBusPendingCallWatcher* w) mutable {
                w->deleteLater();
                if (w->isError()) {
                    done(Error{noEventSource, QStringLiteral("桌面门户未接受按键: ") + w->error().message()});
                    return;
                }
                sendKey(events, next + 1, std::move(done));
            });
}

void RemoteDesktopPasteKeyPoster::onSessionClosed()
{
    // The signal is connected without a service name, so the sender is compared here with the one
    // that answered our request. The path test drops a late signal for an earlier session.
    // message() is valid because D-Bus delivery invokes this slot.
    if (message().path() != m_session || message().service() != m_portal)
        return;
    m_bus.disconnect(QString(), m_session, sessionInterface(), QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed()));
    // A frontend that declines closes the session right after the Response,
    // and a Response waits for its call's reply, which may come later still.
    if (m_request) {
        m_closedWhileAsking = true;
        return;
    }
    sessionClosed();
}

void RemoteDesktopPasteKeyPoster::sessionClosed()
{
    logLine(u"ℹ️", kRemoteDesktopType, u"桌面门户关闭了 RemoteDesktop 会话，下次粘贴时重新请求");
    // Cleared first so that endSession() does not send Close to a session that no longer exists.
    m_session.clear();
    if (m_state == State::starting)
        failWaiting(Error{keysNotOffered, QStringLiteral("桌面门户关闭了 RemoteDesktop 会话")});
    endSession();
}

void RemoteDesktopPasteKeyPoster::failWaiting(const Error& error)
{
    // The queue is emptied before the callbacks run, so one that queues a new paste does not
    // change the list being walked. A paste already being sent is not in it and gets its outcome
    // from sendKey().
    std::deque<Paste> waiting = std::exchange(m_waiting, {});
    for (Paste& paste : waiting) {
        if (paste.done)
            paste.done(error);
    }
}

// Can be called in any state; with no session it just drops the request and returns to idle. The
// Closed signal is disconnected before Close is sent, so closing the session ourselves is not
// taken for the portal closing it.
void RemoteDesktopPasteKeyPoster::endSession()
{
    m_request.reset();
    m_closedWhileAsking = false;
    if (!m_session.isEmpty()) {
        m_bus.disconnect(QString(), m_session, sessionInterface(), QStringLiteral("Closed"), this,
                         SLOT(onSessionClosed()));
        m_bus.asyncCall(QDBusMessage::createMethodCall(platform::portal::service(), m_session, sessionInterface(),
                                                       QStringLiteral("Close")));
    }
    m_session.clear();
    m_state = State::idle;
}

} // namespace tarno::voice
