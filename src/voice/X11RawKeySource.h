#pragma once

#include "voice/KeyEventSource.h"

#include <QByteArray>
#include <QObject>
#include <QSet>

#include <memory>

class QSocketNotifier;
struct _XDisplay;

namespace tarno::voice {

class SyntheticKeyLedger;

// Desktop-wide key events from XInput 2 raw key events on the root window,
// through a display connection of our own. Raw events carry no modifier
// state, so the keys held down are tracked (seeded from the keyboard map at
// start), a modifier key's press or release becomes a flags-changed event
// with the new modifier bits, and a repeated release is dropped. Events the
// ledger knows as our own are tracked but not handed on.
class X11RawKeySource final : public QObject, public KeyEventSource
{
    Q_OBJECT

public:
    // displayName empty: $DISPLAY.
    explicit X11RawKeySource(SyntheticKeyLedger& ledger, QByteArray displayName = {},
                             QObject* parent = nullptr);
    ~X11RawKeySource() override;

    bool start(Handler handler) override;
    void stop() override;
    bool isRunning() const override { return m_display != nullptr; }
    void drain() override;
    bool reserve(quint16 keyCode, quint64 modifiers) override;

private:
    void handleRaw(bool press, quint32 keyCode);
    quint32 keysymOf(quint32 keyCode) const;
    quint64 heldModifiers() const;
    // The X modifier bit a modifier key is mapped to, or 0.
    unsigned int modifierMask(quint32 keysym) const;

    SyntheticKeyLedger& m_ledger;
    QByteArray m_displayName;
    _XDisplay* m_display = nullptr;
    int m_opcode = 0;
    Handler m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QMetaObject::Connection m_aboutToBlock;
    QSet<quint32> m_held;
    bool m_draining = false;
};

} // namespace tarno::voice
