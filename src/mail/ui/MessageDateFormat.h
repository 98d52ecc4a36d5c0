#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace tarno::mail {

// The date text of a message in the list and the detail header: the short
// time today, "昨天 " and the short time yesterday, weekday and time within
// the last seven days, month and day this year, else the full date. Its four
// ICU formatters are made once.
class MessageDateFormatter final
{
public:
    using Clock = std::function<QDateTime()>;

    // An empty zone id is the system's zone; an empty clock is the real one.
    MessageDateFormatter(const QString& localeId, const QByteArray& zoneId, Clock clock = {});
    ~MessageDateFormatter();
    MessageDateFormatter(const MessageDateFormatter&) = delete;
    MessageDateFormatter& operator=(const MessageDateFormatter&) = delete;

    QString format(const QDateTime& date) const;

    // The process's formatter: the user's locale and zone.
    static MessageDateFormatter& shared();
    // Replaces the shared formatter's clock (tests); empty restores the real one.
    void setClock(Clock clock);

private:
    struct Formatters;
    std::unique_ptr<Formatters> m_formatters;
    QByteArray m_zoneId;
    Clock m_clock;
};

QString formatMessageDate(const QDateTime& date);

} // namespace tarno::mail
