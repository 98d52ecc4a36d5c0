#include "platform/JsonNumberTexts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <vector>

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
        // Raw control characters pass, as Qt's reader lets them.
        while (m_p < m_end && *m_p != '"') {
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

    // Qt's reader's number: a sign, digits before or after a point (either
    // side may be empty, not both: ".5", "12."), an exponent with digits.
    // Whether the value fits a double is the reader's to say.
    bool number(QByteArrayView* out)
    {
        skipSpace();
        const char* start = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        bool mantissa = false;
        if (m_p < m_end && *m_p == '0') {
            ++m_p;
            mantissa = true;
        } else {
            mantissa = digits();
        }
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            mantissa = digits() || mantissa;
        }
        if (!mantissa)
            return false;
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
        return m_p < m_end && (*m_p == '-' || *m_p == '.' || (*m_p >= '0' && *m_p <= '9'));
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
        MemberIndex members(first);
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
                if (const qsizetype at = members.find(*numbers, *key); at >= 0) {
                    (*numbers)[at].start = start;
                    (*numbers)[at].length = token.size();
                } else {
                    numbers->append(NumberTexts::Entry{*key, start, token.size()});
                    members.added(*numbers);
                }
            } else {
                if (!value(depth + 1))
                    return false;
                if (numbers && members.live() > 0) {
                    const QString* key = decodedKey(rawKey, escaped);
                    if (!key)
                        return false;
                    // A later member of another kind replaces the number.
                    members.remove(*numbers, *key);
                }
            }
        } while (eat(','));
        if (numbers)
            members.compact(*numbers);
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

    // Finds one object's number members by key while they are few, by
    // looking through them. Once they are many, every member is appended as
    // it comes and the duplicates are settled at the object's end by
    // sorting the keys, so an object of any size costs time in proportion
    // to its members (times the sort's log) and no key is hashed. A member
    // that a later one of another kind replaced is marked (length -1) and
    // dropped at the object's end.
    class MemberIndex final
    {
    public:
        explicit MemberIndex(qsizetype first) : m_first(first) {}

        qsizetype live() const { return m_live; }

        // -1 when absent, and always once the duplicates wait for the end.
        template <class Entries> qsizetype find(const Entries& entries, const QString& key) const
        {
            if (m_deferred)
                return -1;
            for (qsizetype i = m_first; i < entries.size(); ++i) {
                if (entries.at(i).length >= 0 && entries.at(i).key == key)
                    return i;
            }
            return -1;
        }

        template <class Entries> void added(const Entries& entries)
        {
            ++m_live;
            if (!m_deferred && entries.size() - m_first > kLinearLimit)
                m_deferred = true;
        }

        template <class Entries> void remove(Entries& entries, const QString& key)
        {
            if (m_deferred) {
                // Settled at the end: the member it replaces may come before.
                entries.append(NumberTexts::Entry{key, 0, -1});
                return;
            }
            const qsizetype at = find(entries, key);
            if (at < 0)
                return;
            entries[at].length = -1;
            --m_live;
            m_removed = true;
        }

        template <class Entries> void compact(Entries& entries) const
        {
            if (m_deferred) {
                settleDuplicates(entries);
                return;
            }
            if (!m_removed)
                return;
            keepOnly(entries, [&entries](qsizetype i) { return entries.at(i).length >= 0; });
        }

    private:
        // Of each key the last member stands, unless it is a mark. The sort
        // only has to bring equal keys together, so it orders by a cheap
        // fingerprint first and looks at the keys only where those agree.
        template <class Entries> void settleDuplicates(Entries& entries) const
        {
            struct Slot
            {
                quint64 print;
                qsizetype index;
            };
            std::vector<Slot> order;
            order.reserve(static_cast<std::size_t>(entries.size() - m_first));
            for (qsizetype i = m_first; i < entries.size(); ++i)
                order.push_back(Slot{fingerprint(entries.at(i).key), i});
            std::sort(order.begin(), order.end(), [&entries](const Slot& a, const Slot& b) {
                if (a.print != b.print)
                    return a.print < b.print;
                const int c = QString::compare(entries.at(a.index).key, entries.at(b.index).key);
                return c < 0 || (c == 0 && a.index < b.index);
            });
            std::vector<bool> keep(order.size(), false);
            for (std::size_t i = 0; i < order.size(); ++i) {
                const NumberTexts::Entry& entry = entries.at(order[i].index);
                const bool last = i + 1 == order.size() || order[i + 1].print != order[i].print ||
                                  entries.at(order[i + 1].index).key != entry.key;
                if (last && entry.length >= 0)
                    keep[static_cast<std::size_t>(order[i].index - m_first)] = true;
            }
            keepOnly(entries, [this, &keep](qsizetype i) { return keep[static_cast<std::size_t>(i - m_first)]; });
        }

        // FNV-1a over the UTF-16 units; equal keys, equal prints.
        static quint64 fingerprint(const QString& key)
        {
            quint64 h = 14695981039346656037ull;
            for (const QChar c : key) {
                h ^= c.unicode();
                h *= 1099511628211ull;
            }
            return h;
        }

        // Drops the entries from m_first on that keep refuses, the others in order.
        template <class Entries, class Keep> void keepOnly(Entries& entries, const Keep& keep) const
        {
            qsizetype out = m_first;
            for (qsizetype i = m_first; i < entries.size(); ++i) {
                if (keep(i)) {
                    if (out != i)
                        entries[out] = std::move(entries[i]);
                    ++out;
                }
            }
            entries.resize(out);
        }

        static constexpr qsizetype kLinearLimit = 16;
        qsizetype m_first;
        qsizetype m_live = 0;
        bool m_deferred = false;
        bool m_removed = false;
    };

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

std::optional<JsonNumberTexts::Elements> JsonNumberTexts::splitArray(QByteArrayView json)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* p = json.data();
    const char* const end = p + json.size();
    while (p < end && isSpace(*p))
        ++p;
    if (p == end || *p != '[')
        return std::nullopt;
    ++p;
    Elements out;
    const auto add = [&out, &isSpace](const char* from, const char* to) {
        while (from < to && isSpace(*from))
            ++from;
        while (to > from && isSpace(to[-1]))
            --to;
        out.texts.append(QByteArrayView(from, to - from));
    };
    const char* start = p;
    int depth = 0;
    bool closed = false;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            for (++p; p < end && *p != '"'; ++p) {
                if (*p == '\\' && p + 1 < end)
                    ++p;
            }
            if (p < end)
                ++p;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            add(start, p);
            start = p + 1;
            if (c == ']') {
                closed = true;
                ++p;
                break;
            }
        }
        ++p;
    }
    if (!closed) {
        // Cut short: what is left is one last, broken element.
        add(start, end);
        if (out.texts.last().isEmpty())
            out.texts.removeLast();
        out.whole = false;
        return out;
    }
    // "[]" holds no element, not one empty one.
    if (out.texts.size() == 1 && out.texts.first().isEmpty())
        out.texts.clear();
    while (p < end && isSpace(*p))
        ++p;
    out.whole = p == end;
    return out;
}

} // namespace tarno::platform
