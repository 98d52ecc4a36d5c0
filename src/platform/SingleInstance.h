#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tarno::platform {

// One running program per user session: a second launch tells the first one
// to bring its window back and then exits.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    // $XDG_RUNTIME_DIR/tarno.sock (or our private temp folder).
    static QString defaultSocketPath();

    // True when this process is the first: it now listens for reopen
    // requests. False when another instance answered; it was told to reopen.
    bool claim();

Q_SIGNALS:
    void reopenRequested();

private:
    QString m_path;
    QLocalServer* m_server = nullptr;
};

} // namespace tarno::platform
