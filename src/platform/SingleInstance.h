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
    // False when another instance answered; it was told to reopen.
    bool claim();

    // Hands one request line ("push-to-talk press") to the running instance;
    // false when none answers.
    static bool sendRequest(const QString& socketPath, const QByteArray& request);

Q_SIGNALS:
    void reopenRequested();
    // action is "press", "release" or "toggle".
    void pushToTalkRequested(const QString& action);

private:
    void handleRequest(const QByteArray& line);

    QString m_path;
    QLocalServer* m_server = nullptr;
};

} // namespace tarno::platform
