#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <variant>

namespace tarno::mail {

// One SQLite value with its storage kind.
class SqlValue final
{
public:
    enum class Kind
    {
        null,
        integer,
        real,
        text,
        blob,
    };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(qint64 v) : m_value(v) {}
    SqlValue(int v) : m_value(qint64(v)) {}
    SqlValue(bool v) : m_value(qint64(v ? 1 : 0)) {}
    SqlValue(double v) : m_value(v) {}
    SqlValue(QString v) : m_value(std::move(v)) {}
    SqlValue(QByteArray v) : m_value(std::move(v)) {}
    SqlValue(const char*) = delete;

    // NULL for none.
    template <class T> static SqlValue optional(const std::optional<T>& v)
    {
        return v ? SqlValue(*v) : SqlValue();
    }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::null; }
    // The value when it has that storage kind, else none.
    std::optional<qint64> integer() const;
    std::optional<double> real() const;
    std::optional<QString> text() const;
    std::optional<QByteArray> blob() const;

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> m_value;
};

// One result row: its values by position and by column name (names compare
// without regard to ASCII case, as SQLite's do).
class SqlRow final
{
public:
    using Columns = std::shared_ptr<const QHash<QString, int>>;

    SqlRow(Columns columns, QList<SqlValue> values)
        : m_columns(std::move(columns)), m_values(std::move(values))
    {
    }

    // None when the row has no such column.
    std::optional<SqlValue> value(QStringView column) const;
    qsizetype size() const { return m_values.size(); }
    const SqlValue& at(qsizetype i) const { return m_values.at(i); }

    static Columns makeColumns(const QList<QString>& names);

private:
    Columns m_columns;
    QList<SqlValue> m_values;
};

} // namespace tarno::mail
