#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tarno::platform {

// One running program per user session: a second launch tells the first one
// to bring its window back and then exits. The channel also carries the
// requests of `tarno --push-to-talk=…`, one line each.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    // $XDG_RUNTIME_DIR/tarno.sock (or our private temp folder).
    static QString defaultSocketPath();

    // True when this process is the first: it now listens for requests.
    // False when another instance answered; it was told to reopen, with
    // the activation token our launcher gave us, if any.
    bool claim(const QByteArray& activationToken = launchActivationToken());

    // The token the launcher handed this process so that its window may take
    // the focus: XDG_ACTIVATION_TOKEN (Wayland) or DESKTOP_STARTUP_ID (X11
    // startup notification); empty when none or when it is not a token.
    static QByteArray launchActivationToken();

    // Hands one request line ("push-to-talk press") to the running instance;
    // false when none answers. With reply, waits for the instance's answer
    // to a push-to-talk request: empty when it accepted it (or said nothing),
    // else why it refused.
    static bool sendRequest(const QString& socketPath, const QByteArray& request, QString* reply = nullptr);

    // Why a push-to-talk request would not start a dictation; none when it
    // would. Asked before the request is handed on, and told to the sender.
    using PushToTalkGate = std::function<std::optional<QString>(const QString& action)>;
    void setPushToTalkGate(PushToTalkGate gate) { m_gate = std::move(gate); }

Q_SIGNALS:
    // activationToken: the second launch's, to be used to take the focus.
    void reopenRequested(const QString& activationToken);
    // action is "press", "release" or "toggle".
    void pushToTalkRequested(const QString& action);

private:
    void handleRequest(const QByteArray& line, QLocalSocket* client);

    QString m_path;
    QLocalServer* m_server = nullptr;
    PushToTalkGate m_gate;
};

} // namespace tarno::platform
