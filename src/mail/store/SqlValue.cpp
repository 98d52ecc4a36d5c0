/*
 * Gives typed access to one SQLite value and finds a row's values by column name. The typed
 * readers convert nothing: an integer asked for as a real gives none. makeColumns() builds a map
 * from lower-cased name to position that many rows can share, and value() lowers the name it is
 * given in the same way before looking it up.
 */
#include "mail/store/SqlValue.h"

#include <algorithm>

namespace tarno::mail {

std::optional<qint64> SqlValue::integer() const
{
    if (const auto* v = std::get_if<qint64>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<double> SqlValue::real() const
{
    if (const auto* v = std::get_if<double>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<QString> SqlValue::text() const
{
    if (const auto* v = std::get_if<QString>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<QByteArray> SqlValue::blob() const
{
    if (const auto* v = std::get_if<QByteArray>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<SqlValue> SqlRow::value(QStringView column) const
{
    if (!m_columns)
        return std::nullopt;
    // Readers ask by lower-case names, dozens of times a row: those are
    // looked up in place, without a lowered copy of each.
    const bool lower = std::none_of(column.begin(), column.end(), [](QChar c) { return c.isUpper(); });
    // The raw key borrows the caller's characters, which is enough because it lives only for this
    // lookup.
    const QString key = lower ? QString::fromRawData(column.data(), column.size()) : column.toString().toLower();
    const auto it = m_columns->constFind(key);
    if (it == m_columns->constEnd() || *it >= m_values.size())
        return std::nullopt;
    return m_values.at(*it);
}

SqlRow::Columns SqlRow::makeColumns(const QList<QString>& names)
{
    auto columns = std::make_shared<QHash<QString, int>>();
    for (int i = 0; i < names.size(); ++i) {
        const QString key = names.at(i).toLower();
        // The first of several columns with one name wins: for id, name, ID the key id stays at 0.
        if (!columns->contains(key))
            columns->insert(key, i);
    }
    return columns;
}

} // namespace tarno::mail
