#include "platform/JsonNumberTexts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tarno::platform {
namespace {

// Deeper nesting is refused, like Qt's reader.
constexpr int kMaxDepth = 1024;

class Scanner final
{
public:
    explicit Scanner(QByteArrayView text)
        : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size())
    {
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }
    bool peek(char c)
    {
        skipSpace();
        return m_p < m_end && *m_p == c;
    }
    bool eat(char c)
    {
        if (!peek(c))
            return false;
        ++m_p;
        return true;
    }

    // A string; its decoded text into out when asked, its raw text into raw.
    bool string(QString* out, QByteArrayView* raw = nullptr, bool* escapedOut = nullptr)
    {
        if (!eat('"'))
            return false;
        const char* start = m_p;
        bool escaped = false;
        while (m_p < m_end && *m_p != '"') {
            if (static_cast<unsigned char>(*m_p) < 0x20)
                return false;
            if (*m_p == '\\') {
                escaped = true;
                if (++m_p == m_end)
                    return false;
            }
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        const QByteArrayView text(start, m_p - start);
        ++m_p;
        if (raw)
            *raw = text;
        if (escapedOut)
            *escapedOut = escaped;
        if (!out)
            return true;
        return decodeString(text, escaped, *out);
    }

    static bool decodeString(QByteArrayView text, bool escaped, QString& out)
    {
        if (!escaped) {
            out = QString::fromUtf8(text);
            return true;
        }
        // Rare: let Qt's reader undo the escapes.
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArrayLiteral("[\"") + text.toByteArray() + QByteArrayLiteral("\"]"));
        if (!doc.isArray() || !doc.array().at(0).isString())
            return false;
        out = doc.array().at(0).toString();
        return true;
    }

    bool number(QByteArrayView* out)
    {
        skipSpace();
        const char* start = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p < m_end && *m_p == '0') {
            ++m_p;
        } else if (!digits()) {
            return false;
        }
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (!digits())
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return false;
        }
        if (out)
            *out = QByteArrayView(start, m_p - start);
        return true;
    }

    bool literal(QByteArrayView word)
    {
        skipSpace();
        if (m_end - m_p < word.size() || QByteArrayView(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    bool startsNumber()
    {
        skipSpace();
        return m_p < m_end && (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'));
    }

    bool value(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        skipSpace();
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object<QList<NumberTexts::Entry>>(depth, nullptr);
        case '[':
            return array(depth, nullptr, nullptr);
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number(nullptr);
        }
    }

    // An object; its number members appended to numbers when asked (the
    // entries from numbers' size on are this object's).
    template <class Entries> bool object(int depth, Entries* numbers)
    {
        if (!eat('{'))
            return false;
        if (eat('}'))
            return true;
        const qsizetype first = numbers ? numbers->size() : 0;
        QByteArrayView rawKey;
        bool escaped = false;
        do {
            // Keys are decoded only where a number, or a later duplicate of
            // one, needs them.
            if (!string(nullptr, &rawKey, &escaped) || !eat(':'))
                return false;
            if (numbers && startsNumber()) {
                QByteArrayView token;
                const QString* key = nullptr;
                if (!number(&token) || !(key = decodedKey(rawKey, escaped)))
                    return false;
                const qsizetype start = token.data() - m_begin;
                if (auto* entry = findIn(*numbers, first, *key)) {
                    entry->start = start;
                    entry->length = token.size();
                } else {
                    numbers->append(NumberTexts::Entry{*key, start, token.size()});
                }
            } else {
                if (!value(depth + 1))
                    return false;
                if (numbers && numbers->size() > first) {
                    const QString* key = decodedKey(rawKey, escaped);
                    if (!key)
                        return false;
                    for (qsizetype i = first; i < numbers->size(); ++i) {
                        if (numbers->at(i).key == *key) {
                            numbers->remove(i);
                            break;
                        }
                    }
                }
            }
        } while (eat(','));
        return eat('}');
    }

    // An array; the number members of each element when asked, with the
    // index of each element's first entry.
    bool array(int depth, QList<NumberTexts::Entry>* entries, QList<qsizetype>* firstEntry)
    {
        if (!eat('['))
            return false;
        if (eat(']'))
            return true;
        do {
            if (entries) {
                firstEntry->append(entries->size());
                if (peek('{')) {
                    if (!object(depth + 1, entries))
                        return false;
                } else if (!value(depth + 1)) {
                    return false;
                }
            } else if (!value(depth + 1)) {
                return false;
            }
        } while (eat(','));
        return eat(']');
    }

private:
    bool digits()
    {
        const char* start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p != start;
    }

    template <class Entries>
    static NumberTexts::Entry* findIn(Entries& entries, qsizetype first, const QString& key)
    {
        for (qsizetype i = first; i < entries.size(); ++i) {
            if (entries[i].key == key)
                return &entries[i];
        }
        return nullptr;
    }

    // The decoded key, shared with earlier objects that had the same raw
    // key, so that a list of like records decodes each key once; nullptr
    // for a bad escape.
    const QString* decodedKey(QByteArrayView raw, bool escaped)
    {
        for (const CachedKey& cached : m_keys) {
            if (cached.raw == raw)
                return &cached.key;
        }
        QString key;
        if (!decodeString(raw, escaped, key))
            return nullptr;
        // Once full, the oldest slot goes; the inline slots never move.
        const qsizetype slot = m_keys.size() < kCachedKeys ? m_keys.size() : m_nextKey++ % kCachedKeys;
        if (slot == m_keys.size())
            m_keys.append(CachedKey{raw, std::move(key)});
        else
            m_keys[slot] = CachedKey{raw, std::move(key)};
        return &m_keys[slot].key;
    }

    static constexpr qsizetype kCachedKeys = 8;
    struct CachedKey
    {
        QByteArrayView raw;
        QString key;
    };

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    QVarLengthArray<CachedKey, kCachedKeys> m_keys;
    qsizetype m_nextKey = 0;
};

} // namespace

const NumberTexts::Entry* NumberTexts::find(QStringView key) const
{
    for (const Entry& entry : m_entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

QByteArray NumberTexts::value(QStringView key) const
{
    const Entry* entry = find(key);
    return entry ? m_source.mid(entry->start, entry->length) : QByteArray();
}

std::optional<QByteArrayView> NumberTexts::text(QStringView key) const
{
    const Entry* entry = find(key);
    if (!entry)
        return std::nullopt;
    return QByteArrayView(m_source).sliced(entry->start, entry->length);
}

NumberTexts ArrayNumberTexts::element(qsizetype i) const
{
    NumberTexts numbers;
    const qsizetype end = i + 1 < m_firstEntry.size() ? m_firstEntry.at(i + 1) : m_entries.size();
    const qsizetype first = m_firstEntry.at(i);
    if (first == end)
        return numbers;
    numbers.m_source = m_source;
    for (qsizetype e = first; e < end; ++e)
        numbers.m_entries.append(m_entries.at(e));
    return numbers;
}

std::optional<NumberTexts> JsonNumberTexts::ofObject(QByteArrayView json)
{
    Scanner scanner(json);
    NumberTexts numbers;
    if (!scanner.object(0, &numbers.m_entries) || !scanner.atEnd())
        return std::nullopt;
    if (!numbers.isEmpty())
        numbers.m_source = json.toByteArray();
    return numbers;
}

std::optional<ArrayNumberTexts> JsonNumberTexts::ofArray(const QByteArray& json)
{
    Scanner scanner(json);
    ArrayNumberTexts numbers;
    if (!scanner.array(0, &numbers.m_entries, &numbers.m_firstEntry) || !scanner.atEnd())
        return std::nullopt;
    numbers.m_source = json;
    return numbers;
}

std::optional<QList<NumberTexts>> JsonNumberTexts::ofArrayElements(QByteArrayView json)
{
    const std::optional<ArrayNumberTexts> numbers = ofArray(json.toByteArray());
    if (!numbers)
        return std::nullopt;
    QList<NumberTexts> elements;
    elements.reserve(numbers->size());
    for (qsizetype i = 0; i < numbers->size(); ++i)
        elements.append(numbers->element(i));
    return elements;
}

} // namespace tarno::platform
