#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;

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
    // false when none answers.
    static bool sendRequest(const QString& socketPath, const QByteArray& request);

Q_SIGNALS:
    // activationToken: the second launch's, to be used to take the focus.
    void reopenRequested(const QString& activationToken);
    // action is "press", "release" or "toggle".
    void pushToTalkRequested(const QString& action);

private:
    void handleRequest(const QByteArray& line);

    QString m_path;
    QLocalServer* m_server = nullptr;
};

} // namespace tarno::platform
