#pragma once

// A reminders source with access granted and nothing in it, for the to-do
// benches.
#include "todo/ReminderSource.h"

namespace tarno::bench {

class NoReminders final : public todo::ReminderSource
{
public:
    int authorizationStatus() override { return 3; }
    void requestFullAccess(QObject*, todo::ReminderSource::AccessCallback done) override { done(true, std::nullopt); }
    void fetchReminders(QObject*, todo::ReminderSource::FetchCallback done) override
    {
        done(todo::ReminderSource::Fetch{0, QList<todo::Reminder>{}});
    }
};

} // namespace tarno::bench
