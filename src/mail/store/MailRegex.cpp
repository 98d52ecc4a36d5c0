/*
 * Compiles a pattern once and runs it over UTF-16 text. The public searches all go through run,
 * which makes a matcher of its own for each call, so the compiled pattern is shared between
 * threads unchanged. A pattern that fails to compile raises no error: m_impl stays null and the
 * searches then find nothing.
 */
#include "mail/store/MailRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <limits>

namespace tarno::mail {

struct MailRegex::Impl
{
    std::unique_ptr<icu::RegexPattern> pattern;
};

MailRegex::MailRegex(QStringView pattern, Flag flag)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(pattern.utf16()),
                                    static_cast<int32_t>(pattern.size()));
    const uint32_t flags = flag == CaseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_SUCCESS(status) && compiled)
        m_impl = std::make_unique<Impl>(Impl{std::move(compiled)});
}

// Defaulted here, where Impl is complete; with only the header's forward declaration the
// unique_ptr could not destroy it.
MailRegex::~MailRegex() = default;

std::optional<MailRegex::Match> MailRegex::firstMatch(QStringView text) const
{
    QList<Match> matches = run(text, true);
    if (matches.isEmpty())
        return std::nullopt;
    return matches.takeFirst();
}

QList<MailRegex::Match> MailRegex::allMatches(QStringView text) const
{
    return run(text, false);
}

QString MailRegex::replaceAll(QStringView text, QStringView replacement) const
{
    const QList<Match> matches = run(text, false);
    if (matches.isEmpty())
        return text.toString();
    QString out;
    out.reserve(text.size());
    // The end of the last match copied. Replacing "b" by "x" in "abcb" appends "a", "x", "c", "x"
    // and then an empty rest.
    qsizetype from = 0;
    for (const Match& m : matches) {
        out += text.mid(from, m.start - from);
        out += replacement;
        from = m.end;
    }
    out += text.mid(from);
    return out;
}

QList<MailRegex::Match> MailRegex::run(QStringView text, bool firstOnly) const
{
    QList<Match> result;
    // ICU counts positions in int32_t, so a longer text would overflow the casts below; it gives
    // no matches instead.
    if (!m_impl || text.size() > std::numeric_limits<int32_t>::max())
        return result;
    // A read-only alias: no copy of the text.
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to input without copying it, so input must live until the loop ends.
    std::unique_ptr<icu::RegexMatcher> matcher(m_impl->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return result;
    // ICU leaves the whole match out of this count, hence the <= below: two groups give three
    // entries.
    const int32_t groupCount = matcher->groupCount();
    while (matcher->find(status) && U_SUCCESS(status)) {
        Match match;
        match.groups.reserve(groupCount + 1);
        for (int32_t g = 0; g <= groupCount; ++g) {
            UErrorCode groupStatus = U_ZERO_ERROR;
            const int32_t start = matcher->start(g, groupStatus);
            const int32_t end = matcher->end(g, groupStatus);
            // ICU reports -1 for a group that took no part. It still gets an entry, so indices
            // stay equal to group numbers.
            if (U_FAILURE(groupStatus) || start < 0 || end < start || end > text.size())
                match.groups.append(std::nullopt);
            else
                match.groups.append(text.mid(start, end - start).toString());
        }
        UErrorCode wholeStatus = U_ZERO_ERROR;
        match.start = matcher->start(wholeStatus);
        match.end = matcher->end(wholeStatus);
        if (U_FAILURE(wholeStatus))
            break;
        result.append(std::move(match));
        if (firstOnly)
            break;
    }
    return result;
}

} // namespace tarno::mail
