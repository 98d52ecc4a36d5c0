#pragma once

#include "platform/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace tarno::platform {

// A regular expression with ICU's syntax and Unicode meanings (\s, \d, \w,
// lookaround, lazy quantifiers), matching over UTF-16 so that positions are
// QString indices. Compiled once; matching is safe from any thread.
class IcuRegex final
{
public:
    enum class Case
    {
        sensitive,
        insensitive,
    };

    explicit IcuRegex(QStringView pattern, Case letterCase = Case::sensitive);
    ~IcuRegex();
    IcuRegex(const IcuRegex&) = delete;
    IcuRegex& operator=(const IcuRegex&) = delete;

    bool isValid() const { return m_impl != nullptr; }

    struct Match
    {
        TextRange whole;
        // Index 0 is the whole match; a group that took no part is absent.
        QList<std::optional<TextRange>> groups;

        // The group's text in the matched text; none when it took no part.
        std::optional<QString> captured(int group, QStringView text) const;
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

} // namespace tarno::platform
