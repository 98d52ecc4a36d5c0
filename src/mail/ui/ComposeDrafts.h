#pragma once

#include "mail/store/EmailAccount.h"
#include "mail/store/EmailAttachment.h"
#include "mail/store/EmailMessage.h"
#include "mail/ui/ComposeDraftRules.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

namespace tarno::mail {

class EmailStore;

// The stored draft of one compose window: restored when the window opens,
// saved 2 s after the last change (one single-shot timer, restarted by each
// change) and on closing, deleted after a send. Saves and deletions, once
// started, finish even when the window and this object are gone. GUI thread.
class ComposeDrafts final : public QObject
{
    Q_OBJECT

public:
    // What a save reads of the window and its view model at the moment it runs.
    struct Sources
    {
        std::function<ComposeFields()> fields;
        std::function<std::optional<EmailAccount>()> selectedAccount;
        // The attachments of the view model's draft of the window's kind.
        std::function<QList<EmailAttachment>()> attachments;
    };
    using Clock = std::function<QDateTime()>;

    static constexpr int autoSaveDelayMs = 2000;

    // `store` must outlive every save this object starts.
    ComposeDrafts(EmailStore& store, const QUuid& draftId, Sources sources, Clock clock = {},
                  QObject* parent = nullptr);

    const QUuid& draftId() const { return m_draftId; }

    // Looks the draft up; when one is stored, `restore` gets it and the
    // restore is logged.
    void loadStoredDraft(std::function<void(const EmailMessage&)> restore);
    // Replaces the pending save with one due 2 s from now (before TimeScale).
    void scheduleAutoSave();
    // Drops the pending save, if any: a send started, the window closed or a
    // send succeeded.
    void cancelAutoSave();
    bool isAutoSavePending() const { return m_autoSave.isActive(); }
    // Saves the record now unless there is no selected account or To,
    // Subject and body are all blank. `done` runs after the write (both
    // outcomes), or at once when nothing is written.
    void saveCurrentDraft(std::function<void()> done = {});
    // Deletes the stored draft; a failure is only logged.
    void deleteStoredDraft(std::function<void()> done = {});

Q_SIGNALS:
    // A save due by the timer has begun.
    void autoSaveStarted();

private:
    EmailStore& m_store;
    QUuid m_draftId;
    Sources m_sources;
    Clock m_clock;
    QTimer m_autoSave;
};

} // namespace tarno::mail
