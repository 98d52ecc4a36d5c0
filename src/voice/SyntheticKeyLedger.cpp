/*
 * Keeps a mutex-guarded list of expected key events: expect() appends one, and consume() removes
 * the first match for the same key code and direction, both dropping stale entries beforehand.
 */
#include "voice/SyntheticKeyLedger.h"

namespace tarno::voice {
namespace {
// Far longer than the server takes to echo an event back.
constexpr qint64 kLifetimeMs = 2000;
} // namespace

SyntheticKeyLedger& SyntheticKeyLedger::shared()
{
    static SyntheticKeyLedger ledger;
    return ledger;
}

// Called with m_mutex held, as is dropExpired(); locking it again here would deadlock. Reads 0
// until the first expect() starts the clock.
qint64 SyntheticKeyLedger::now() const
{
    return m_clock.isValid() ? m_clock.elapsed() : 0;
}

void SyntheticKeyLedger::dropExpired(qint64 now)
{
    // Entries are appended in time order, so the expired ones sit at the front.
    while (!m_entries.isEmpty() && now - m_entries.first().at > kLifetimeMs)
        m_entries.removeFirst();
}

void SyntheticKeyLedger::expect(quint32 keyCode, bool press)
{
    const QMutexLocker lock(&m_mutex);
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 t = now();
    dropExpired(t);
    m_entries.append({keyCode, press, t});
}

bool SyntheticKeyLedger::consume(quint32 keyCode, bool press)
{
    const QMutexLocker lock(&m_mutex);
    dropExpired(now());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].keyCode == keyCode && m_entries[i].press == press) {
            m_entries.removeAt(i);
            return true;
        }
    }
    return false;
}

bool SyntheticKeyLedger::isEmpty() const
{
    const QMutexLocker lock(&m_mutex);
    return m_entries.isEmpty();
}

} // namespace tarno::voice
