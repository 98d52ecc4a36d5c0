#include "voice/TextMetrics.h"

#include <QTextBoundaryFinder>

namespace tarno::voice {

qsizetype graphemeCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qsizetype dictatedCharacterCount(const QString& text)
{
    QString rest = text;
    rest.remove(u' ');
    return graphemeCount(rest);
}

} // namespace tarno::voice
