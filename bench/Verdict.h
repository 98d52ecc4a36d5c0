#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace tarno::bench {

inline QByteArray verdictField(const QString& text)
{
    QString flat = text;
    flat.replace(u'\t', u' ').replace(u'\n', u' ');
    return flat.toUtf8();
}

// One target's verdict, as a line that bench_verdicts (bench/lib.sh) hands
// to bench_verdict: "bench-verdict", the target, the figure, the reference
// and yes or no, apart by tabs.
inline void benchVerdict(const QString& target, const QString& figure, const QString& reference, bool met)
{
    std::printf("bench-verdict\t%s\t%s\t%s\t%s\n", verdictField(target).constData(),
                verdictField(figure).constData(), verdictField(reference).constData(), met ? "yes" : "no");
    std::fflush(stdout);
}

// A figure with no target of its own, for bench_figure.
inline void benchFigure(const QString& name, const QString& figure, const QString& reference)
{
    std::printf("bench-figure\t%s\t%s\t%s\n", verdictField(name).constData(), verdictField(figure).constData(),
                verdictField(reference).constData());
    std::fflush(stdout);
}

} // namespace tarno::bench
