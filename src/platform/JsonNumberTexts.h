#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <optional>

namespace tarno::platform {

// The source text of an object's number members by key ("amount" → "35.00"),
// for values that must not pass through double. The texts stay in the
// source they were read from (shared, not copied), so a record costs no
// allocation of its own for the usual one or two numbers.
class NumberTexts final
{
public:
    NumberTexts() = default;

    bool contains(QStringView key) const { return find(key) != nullptr; }
    // Empty when the object has no number under key.
    QByteArray value(QStringView key) const;
    // The same text without a copy; none when absent. Valid while this
    // object lives.
    std::optional<QByteArrayView> text(QStringView key) const;
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // A member's key and where its text stands in the source.
    struct Entry
    {
        QString key;
        qsizetype start = 0;
        qsizetype length = 0;
    };

private:
    friend struct JsonNumberTexts;
    friend class ArrayNumberTexts;
    const Entry* find(QStringView key) const;

    QByteArray m_source;
    QVarLengthArray<Entry, 2> m_entries;
};

} // namespace tarno::platform

Q_DECLARE_TYPEINFO(tarno::platform::NumberTexts::Entry, Q_RELOCATABLE_TYPE);

namespace tarno::platform {

// The number members of every element of a top-level array, read in one
// pass into one flat list; element(i) hands out each element's texts.
class ArrayNumberTexts final
{
public:
    qsizetype size() const { return m_firstEntry.size(); }
    // The number members of element i when it is an object, empty for
    // other elements.
    NumberTexts element(qsizetype i) const;

private:
    friend struct JsonNumberTexts;
    QByteArray m_source;
    QList<NumberTexts::Entry> m_entries;
    QList<qsizetype> m_firstEntry;
};

// Reads JSON text for the number tokens Qt's reader would turn into
// doubles. It checks the structure as far as it walks; callers still read
// the same bytes with QJsonDocument for the other values. Of duplicate keys
// the last wins, as with QJsonObject.
struct JsonNumberTexts final
{
    // The number members of a top-level object; none when the text is no
    // object.
    static std::optional<NumberTexts> ofObject(QByteArrayView json);
    // For a top-level array, one entry per element in order: the number
    // members of each element that is an object, empty for other elements;
    // none when the text is no array.
    static std::optional<QList<NumberTexts>> ofArrayElements(QByteArrayView json);
    // The same, sharing json rather than copying it.
    static std::optional<ArrayNumberTexts> ofArray(const QByteArray& json);

    // The text of each element of a top-level array, told apart by brackets
    // and strings alone, so that an element that does not read still ends
    // where it should and the ones after it are found. None when the text
    // does not open an array; `whole` is false when its end is missing or
    // something follows it.
    struct Elements
    {
        QList<QByteArrayView> texts;
        bool whole = true;
    };
    static std::optional<Elements> splitArray(QByteArrayView json);
};

} // namespace tarno::platform
