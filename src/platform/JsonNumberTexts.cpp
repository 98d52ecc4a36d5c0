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
    explicit Scanner(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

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
            return object(depth, nullptr);
        case '[':
            return array(depth, nullptr);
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

    // An object; its number members into numbers when asked.
    bool object(int depth, NumberTexts* numbers)
    {
        if (!eat('{'))
            return false;
        if (eat('}'))
            return true;
        QString key;
        QByteArrayView rawKey;
        bool escaped = false;
        do {
            // Keys are decoded only where a number, or a later duplicate of
            // one, needs them.
            if (!string(nullptr, &rawKey, &escaped) || !eat(':'))
                return false;
            if (numbers && startsNumber()) {
                QByteArrayView token;
                if (!number(&token) || !decodeString(rawKey, escaped, key))
                    return false;
                numbers->insert(key, token.toByteArray());
            } else {
                if (!value(depth + 1))
                    return false;
                if (numbers && !numbers->isEmpty()) {
                    if (!decodeString(rawKey, escaped, key))
                        return false;
                    numbers->remove(key);
                }
            }
        } while (eat(','));
        return eat('}');
    }

    // An array; the number members of each element when asked.
    bool array(int depth, QList<NumberTexts>* elements)
    {
        if (!eat('['))
            return false;
        if (eat(']'))
            return true;
        do {
            if (elements) {
                NumberTexts numbers;
                if (peek('{')) {
                    if (!object(depth + 1, &numbers))
                        return false;
                } else if (!value(depth + 1)) {
                    return false;
                }
                elements->append(std::move(numbers));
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

    const char* m_p;
    const char* m_end;
};

} // namespace

std::optional<NumberTexts> JsonNumberTexts::ofObject(QByteArrayView json)
{
    Scanner scanner(json);
    NumberTexts numbers;
    if (!scanner.object(0, &numbers) || !scanner.atEnd())
        return std::nullopt;
    return numbers;
}

std::optional<QList<NumberTexts>> JsonNumberTexts::ofArrayElements(QByteArrayView json)
{
    Scanner scanner(json);
    QList<NumberTexts> elements;
    if (!scanner.array(0, &elements) || !scanner.atEnd())
        return std::nullopt;
    return elements;
}

} // namespace tarno::platform
