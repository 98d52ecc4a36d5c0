// Parse time of a document at the parser's length limit: the block parse of
// the whole text, and the inline parse of every paragraph and list item as
// the views run it.
#include "richtext/MarkdownParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

using tarno::richtext::MarkdownElement;
using tarno::richtext::MarkdownParser;

namespace {

QString section(int n)
{
    const QString words =
        QStringLiteral("The answer goes on with ordinary prose that wraps over several lines in the "
                       "chat, with a *little emphasis*, some **strong words** and `names()`. ");
    QString s;
    s += QStringLiteral("## Section %1: results and notes\n\n").arg(n);
    s += QStringLiteral("The measured value in run %1 was **%2 ms**, which is *well within* the budget; see "
                        "[the report](https://example.com/report/%1) and the `parse()` call for details. ")
             .arg(n)
             .arg(n * 3 % 97) +
         words + words + u'\n';
    s += QStringLiteral("The fit follows $y = a x^2 + b$ with $\\alpha = 0.%1$ and costs $5-$10 per hour. ")
             .arg(n) +
         words + words + words + words + words + words + words + QStringLiteral("\n\n");
    s += QStringLiteral("- first point with **bold** text and a longer explanation of what it means here\n"
                        "- second point with `code` and a few more words after it to make it realistic\n"
                        "- third point, plain, as the last one in this short list of findings\n\n");
    s += QStringLiteral("1. step one of the procedure, described in a full sentence\n"
                        "2. step two with a [link](https://example.com/%1) to the manual page\n\n")
             .arg(n);
    s += QStringLiteral("- [x] done task from the plan\n- [ ] open task for the next run\n\n");
    s += QStringLiteral("> A quoted remark about run %1 that someone made in the review.\n\n").arg(n);
    s += QStringLiteral("```python\ndef run_%1(x):\n    return x * %1 + 1\n```\n\n").arg(n);
    s += QStringLiteral("$$\n\\sum_{i=1}^{%1} i = \\frac{%1(%1+1)}{2}\n$$\n\n").arg(n);
    s += QStringLiteral("| Name | Value | Unit |\n|---|:-:|---|\n| alpha | %1 | ms |\n| beta | %2 | ms |\n\n")
             .arg(n)
             .arg(n * 2);
    return s;
}

QString document(qsizetype length)
{
    QString text;
    for (int n = 1; text.size() < length; ++n)
        text += section(n);
    text.truncate(length);
    return text;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString text = document(MarkdownParser::longestText);
    const int runs = 30;

    std::vector<double> blockMs;
    std::vector<double> inlineMs;
    qsizetype elements = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QList<MarkdownElement> parsed = MarkdownParser::parse(text);
        blockMs.push_back(clock.nsecsElapsed() / 1e6);
        elements = parsed.size();

        clock.restart();
        qsizetype segments = 0;
        for (const MarkdownElement& e : parsed) {
            if (e.children) {
                for (const MarkdownElement& child : *e.children)
                    segments += MarkdownParser::parseInlineFormatting(child.content).size();
            } else if (e.type.kind() == tarno::richtext::MarkdownElementType::Kind::paragraph) {
                segments += MarkdownParser::parseInlineFormatting(e.content).size();
            }
        }
        inlineMs.push_back(clock.nsecsElapsed() / 1e6);
        if (segments == 0)
            return 1;
    }

    std::printf("document: %lld characters, %lld lines, %lld elements\n", static_cast<long long>(text.size()),
                static_cast<long long>(text.count(u'\n') + 1), static_cast<long long>(elements));
    std::printf("block parse: %.2f ms (median of %d, best %.2f ms)\n", median(blockMs), runs,
                *std::min_element(blockMs.begin(), blockMs.end()));
    std::printf("inline parse of all paragraphs and items: %.2f ms (median of %d)\n", median(inlineMs), runs);
    std::printf("total: %.2f ms\n", median(blockMs) + median(inlineMs));
    return 0;
}
