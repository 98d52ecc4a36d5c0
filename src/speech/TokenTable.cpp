/*
 * Reads a JSON array of strings into a table where a text's position is its token id, and keeps
 * the first table that loads. The pointer handed out points into the cache, so it holds until
 * clear() or the end of the cache.
 */
#include "speech/TokenTable.h"

#include "speech/SpeechErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tarno::speech {

Result<TokenTable> TokenTable::fromJson(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Error{kDataErrorCode, QStringLiteral(u"tokens.json 不是有效的 JSON: %1 (偏移 %2)")
                                         .arg(parseError.errorString())
                                         .arg(parseError.offset)};
    if (!document.isArray())
        return Error{kDataErrorCode, QStringLiteral(u"tokens.json 不是字符串数组")};
    const QJsonArray array = document.array();
    std::vector<QString> texts;
    texts.reserve(static_cast<std::size_t>(array.size()));
    // One entry that is not a string fails the whole table: skipping it would shift the ids of the
    // texts after it.
    for (const QJsonValue& value : array) {
        if (!value.isString())
            return Error{kDataErrorCode, QStringLiteral(u"tokens.json 不是字符串数组")};
        texts.push_back(value.toString());
    }
    return TokenTable(std::move(texts));
}

std::optional<QString> TokenTable::text(int64_t id) const
{
    // With three texts, ids 0 to 2 give a text, while 3 and -1 give none.
    if (id < 0 || static_cast<uint64_t>(id) >= m_texts.size())
        return std::nullopt;
    return m_texts[static_cast<std::size_t>(id)];
}

Result<const TokenTable*> TokenTableCache::load(const QString& path)
{
    // Once a table is held, path is not looked at.
    if (m_table)
        return &*m_table;
    const Result<QByteArray> bytes = readFileBytes(path);
    if (!bytes)
        return bytes.error();
    Result<TokenTable> table = TokenTable::fromJson(bytes.value());
    if (!table)
        return table.error();
    m_table = std::move(table).value();
    return &*m_table;
}

} // namespace tarno::speech
