/*
 * Restores, saves and deletes the one stored draft that belongs to m_draftId. A change restarts
 * m_autoSave, and its timeout runs the same saveCurrentDraft() that callers can use directly. Each
 * save reads the window afresh through m_sources, builds a record and hands it to the store, which
 * reports back through a callback.
 */
#include "mail/ui/ComposeDrafts.h"

#include "mail/store/EmailStore.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"

using namespace Qt::StringLiterals;

namespace tarno::mail {

namespace {

constexpr QStringView kComposeDraftsLogType = u"EmailComposeWindow";

} // namespace

ComposeDrafts::ComposeDrafts(EmailStore& store, const QUuid& draftId, Sources sources, Clock clock,
                             QObject* parent)
    : QObject(parent), m_store(store), m_draftId(draftId), m_sources(std::move(sources)),
      m_clock(std::move(clock))
{
    // The constructor's default clock is an empty std::function, and calling one throws, so the
    // UTC system time fills in.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    m_autoSave.setSingleShot(true);
    // The signal goes out before the save decides whether there is anything to write, so it does
    // not prove that a record was stored.
    connect(&m_autoSave, &QTimer::timeout, this, [this] {
        Q_EMIT autoSaveStarted();
        saveCurrentDraft();
    });
}

void ComposeDrafts::loadStoredDraft(std::function<void(const EmailMessage&)> restore)
{
    m_store.loadDraft(m_draftId, this, [restore = std::move(restore)](std::optional<EmailMessage> draft) {
        if (!draft)
            return;
        if (restore)
            restore(*draft);
        logLine(u"✅", kComposeDraftsLogType, u"草稿已加载: "_s + logExcerpt(draft->subject));
    });
}

void ComposeDrafts::scheduleAutoSave()
{
    // Starting a running QTimer restarts it: unscaled, changes at 0 s and 1.5 s give one save at
    // 3.5 s.
    m_autoSave.start(platform::TimeScale::scaled(autoSaveDelayMs));
}

void ComposeDrafts::cancelAutoSave()
{
    m_autoSave.stop();
}

void ComposeDrafts::saveCurrentDraft(std::function<void()> done)
{
    const std::optional<EmailAccount> account =
        m_sources.selectedAccount ? m_sources.selectedAccount() : std::nullopt;
    const ComposeFields fields = m_sources.fields ? m_sources.fields() : ComposeFields{};
    if (!account || !isDraftWorthSaving(fields)) {
        if (done)
            done();
        return;
    }
    QString fromAddress;
    // The address comes from the store's account with the same id, not from the window's copy; it
    // stays empty when no id matches.
    for (const EmailAccount& stored : m_store.accounts()) {
        if (stored.id == account->id) {
            fromAddress = stored.emailAddress;
            break;
        }
    }
    const QList<EmailAttachment> attachments =
        m_sources.attachments ? m_sources.attachments() : QList<EmailAttachment>();
    const EmailMessage record =
        draftRecord(fields, m_draftId, account->id, fromAddress, attachments, m_clock());
    // The store is the context: a save started as the window closes still ends.
    m_store.saveDraft(record, &m_store, [done = std::move(done)](EmailStore::DbOutcome written) {
        if (!written)
            logLine(u"❌", kComposeDraftsLogType, u"保存草稿失败: "_s + written.error().description());
        if (done)
            done();
    });
}

void ComposeDrafts::deleteStoredDraft(std::function<void()> done)
{
    m_store.deleteDraft(m_draftId, &m_store, [done = std::move(done)](EmailStore::DbOutcome deleted) {
        if (!deleted)
            logLine(u"❌", kComposeDraftsLogType, u"删除草稿失败: "_s + deleted.error().description());
        if (done)
            done();
    });
}

} // namespace tarno::mail
