#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QtGlobal>

namespace tarno::voice {

// The keys we type ourselves (the paste after a dictation): the injector
// notes each event before sending it and the shortcut monitor takes it off
// again when it comes back, so our own Control+V never counts as the user's.
// Entries the monitor never sees go after a while.
class SyntheticKeyLedger final
{
public:
    static SyntheticKeyLedger& shared();

    // keyCode is the X11 key code.
    void expect(quint32 keyCode, bool press);
    // True, once, for an event that was expected.
    bool consume(quint32 keyCode, bool press);
    bool isEmpty() const;

private:
    struct Entry
    {
        quint32 keyCode;
        bool press;
        qint64 at;
    };
    void dropExpired(qint64 now);
    qint64 now() const;

    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    QElapsedTimer m_clock;
};

} // namespace tarno::voice
