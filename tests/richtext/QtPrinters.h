/*
 * Both overloads sit in the global namespace beside QString, where argument-dependent lookup finds
 * them; text is written quoted, as UTF-8.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString and QStringList in GoogleTest's failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << '}';
}
