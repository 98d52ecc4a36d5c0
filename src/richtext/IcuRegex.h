#pragma once

#include "richtext/MarkdownElement.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace tarno::richtext {

// A regular expression with ICU's syntax and Unicode meanings (\s, \d, \w,
// lookaround, lazy quantifiers), matching over UTF-16 so that positions are
// QString indices. Compiled once; matching is safe from any thread.
class IcuRegex final
{
public:
    explicit IcuRegex(QStringView pattern);
    ~IcuRegex();
    IcuRegex(const IcuRegex&) = delete;
    IcuRegex& operator=(const IcuRegex&) = delete;

    bool isValid() const { return m_impl != nullptr; }

    struct Match
    {
        TextRange whole;
        // Index 0 is the whole match; a group that took no part is absent.
        QList<std::optional<TextRange>> groups;

        std::optional<QString> captured(int group, const QString& text) const;
    };

    std::optional<Match> firstMatch(const QString& text) const;
    // Left to right, each search resuming after the previous match.
    QList<Match> allMatches(const QString& text) const;

private:
    QList<Match> run(const QString& text, bool firstOnly) const;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tarno::richtext
