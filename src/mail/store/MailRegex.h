#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace tarno::mail {

// A fixed ICU regular expression of the mail decoders, compiled once and
// matched over UTF-16 (positions are QString indices). Matching is safe from
// any thread.
class MailRegex final
{
public:
    enum Flag
    {
        CaseSensitive,
        CaseInsensitive,
    };

    explicit MailRegex(QStringView pattern, Flag flag = CaseSensitive);
    ~MailRegex();
    MailRegex(const MailRegex&) = delete;
    MailRegex& operator=(const MailRegex&) = delete;

    struct Match
    {
        qsizetype start = 0;
        qsizetype end = 0;
        // Index 0 is the whole match; a group that took no part is none.
        QList<std::optional<QString>> groups;
    };

    std::optional<Match> firstMatch(QStringView text) const;
    // Left to right, each search resuming after the previous match.
    QList<Match> allMatches(QStringView text) const;
    // Every match replaced by `replacement` (taken literally).
    QString replaceAll(QStringView text, QStringView replacement) const;

private:
    QList<Match> run(QStringView text, bool firstOnly) const;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tarno::mail
