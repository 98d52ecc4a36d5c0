#include "platform/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <limits>

namespace tarno::platform {

struct IcuRegex::Impl
{
    std::unique_ptr<icu::RegexPattern> pattern;
};

IcuRegex::IcuRegex(QStringView pattern, Case letterCase)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(pattern.utf16()),
                                    static_cast<int32_t>(pattern.size()));
    const uint32_t flags = letterCase == Case::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_SUCCESS(status) && compiled)
        m_impl = std::make_unique<Impl>(Impl{std::move(compiled)});
}

IcuRegex::~IcuRegex() = default;

std::optional<QString> IcuRegex::Match::captured(int group, QStringView text) const
{
    if (group < 0 || group >= groups.size() || !groups.at(group))
        return std::nullopt;
    const TextRange range = *groups.at(group);
    return text.mid(range.start, range.length()).toString();
}

std::optional<IcuRegex::Match> IcuRegex::firstMatch(QStringView text) const
{
    QList<Match> matches = run(text, true);
    if (matches.isEmpty())
        return std::nullopt;
    return matches.takeFirst();
}

QList<IcuRegex::Match> IcuRegex::allMatches(QStringView text) const
{
    return run(text, false);
}

QString IcuRegex::replaceAll(QStringView text, QStringView replacement) const
{
    const QList<Match> matches = run(text, false);
    if (matches.isEmpty())
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (const Match& m : matches) {
        out += text.mid(from, m.whole.start - from);
        out += replacement;
        from = m.whole.end;
    }
    out += text.mid(from);
    return out;
}

QList<IcuRegex::Match> IcuRegex::run(QStringView text, bool firstOnly) const
{
    QList<Match> result;
    if (!m_impl || text.size() > std::numeric_limits<int32_t>::max())
        return result;
    // A read-only alias: no copy of the text.
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_impl->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return result;
    const int32_t groupCount = matcher->groupCount();
    while (matcher->find(status) && U_SUCCESS(status)) {
        Match match;
        match.groups.reserve(groupCount + 1);
        for (int32_t g = 0; g <= groupCount; ++g) {
            UErrorCode groupStatus = U_ZERO_ERROR;
            const int32_t start = matcher->start(g, groupStatus);
            const int32_t end = matcher->end(g, groupStatus);
            if (U_FAILURE(groupStatus) || start < 0 || end < start || end > text.size())
                match.groups.append(std::nullopt);
            else
                match.groups.append(TextRange{start, end});
        }
        if (match.groups.first()) {
            match.whole = *match.groups.first();
            result.append(std::move(match));
        }
        if (firstOnly)
            break;
    }
    return result;
}

} // namespace tarno::platform
