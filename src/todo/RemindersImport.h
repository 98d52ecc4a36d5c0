#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tarno::todo {

class AITodoStore;
class RemindersSyncService;

// The to-do screen's import of open reminders: asks for access, reads, adds
// the reminders not imported before and reports the counts. It outlives the
// screen, so an import left running still completes. GUI thread.
class RemindersImport final : public QObject
{
    Q_OBJECT

public:
    RemindersImport(AITodoStore& store, RemindersSyncService& service, QObject* parent = nullptr);
    ~RemindersImport() override;

    // Over the shared store and service, made on first use.
    static RemindersImport& shared();

    bool isSyncing() const { return m_isSyncing; }
    const std::optional<QString>& syncErrorMessage() const { return m_syncErrorMessage; }
    const std::optional<QString>& syncSuccessMessage() const { return m_syncSuccessMessage; }

    // Does nothing while an import runs.
    void start();

    // The message for the counts: "sync.no.new.items", "sync.all.existed",
    // "sync.success" or "sync.success.with.skipped".
    static QString resultMessage(int added, int skipped);

Q_SIGNALS:
    void changed();
    // After an import ended, either way.
    void finished();

private:
    void fail(const Error& error);

    AITodoStore& m_store;
    RemindersSyncService& m_service;
    bool m_isSyncing = false;
    std::optional<QString> m_syncErrorMessage;
    std::optional<QString> m_syncSuccessMessage;
};

} // namespace tarno::todo
