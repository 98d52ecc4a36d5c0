#pragma once

#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

// The stored texts of a string-valued enumeration, as one table of
// {value, raw text} pairs, so that writing and reading share one list.
namespace tarno {

template <class E> struct RawValue
{
    E value;
    QStringView raw;
};

// rawValueTable<E>({{E::a, u"a"}, ...}): the table's size follows its entries.
template <class E, std::size_t N>
constexpr std::array<RawValue<E>, N> rawValueTable(const RawValue<E> (&entries)[N])
{
    return std::to_array(entries);
}

// `otherwise` for a value the table does not list.
template <class E, std::size_t N>
constexpr QStringView rawValueIn(const std::array<RawValue<E>, N>& table, E value, QStringView otherwise = {})
{
    for (const RawValue<E>& entry : table) {
        if (entry.value == value)
            return entry.raw;
    }
    return otherwise;
}

// Exact and case-sensitive; nothing for a text the table does not list.
template <class E, std::size_t N>
std::optional<E> fromRawIn(const std::array<RawValue<E>, N>& table, QStringView raw)
{
    for (const RawValue<E>& entry : table) {
        if (entry.raw == raw)
            return entry.value;
    }
    return std::nullopt;
}

// The values in the table's order.
template <class E, std::size_t N> constexpr std::array<E, N> valuesIn(const std::array<RawValue<E>, N>& table)
{
    std::array<E, N> values{};
    for (std::size_t i = 0; i < N; ++i)
        values[i] = table[i].value;
    return values;
}

} // namespace tarno
