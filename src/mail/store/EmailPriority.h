#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::mail {

// Priority of a message, given by the mail AI or a rule.
enum class EmailPriority
{
    low,
    normal,
    high,
    urgent,
};

QString rawValue(EmailPriority priority);
// Exact and case-sensitive; anything else is no priority.
std::optional<EmailPriority> emailPriorityFromRaw(QStringView raw);

} // namespace tarno::mail
