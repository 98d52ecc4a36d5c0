#include "mail/store/SqlValue.h"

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
    const auto it = m_columns->constFind(column.toString().toLower());
    if (it == m_columns->constEnd() || *it >= m_values.size())
        return std::nullopt;
    return m_values.at(*it);
}

SqlRow::Columns SqlRow::makeColumns(const QList<QString>& names)
{
    auto columns = std::make_shared<QHash<QString, int>>();
    for (int i = 0; i < names.size(); ++i) {
        const QString key = names.at(i).toLower();
        if (!columns->contains(key))
            columns->insert(key, i);
    }
    return columns;
}

} // namespace tarno::mail
