#pragma once

#include "platform/Result.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarno::speech {

// Token id → text, from the JSON array of strings in "tokens.json".
class TokenTable final
{
public:
    TokenTable() = default;
    explicit TokenTable(std::vector<QString> texts) : m_texts(std::move(texts)) {}

    static Result<TokenTable> fromJson(const QByteArray& json);

    bool empty() const { return m_texts.empty(); }
    std::size_t size() const { return m_texts.size(); }
    std::optional<QString> text(int64_t id) const;

private:
    std::vector<QString> m_texts;
};

// The table of one recogniser: loaded by the first successful load() and then
// kept, whatever path later calls give; a failed load stores nothing, so the
// next call reads the file again.
class TokenTableCache final
{
public:
    Result<const TokenTable*> load(const QString& path);
    bool loaded() const { return m_table.has_value(); }
    // Forgets the table, so the next load() reads its file again.
    void clear() { m_table.reset(); }

private:
    std::optional<TokenTable> m_table;
};

} // namespace tarno::speech
