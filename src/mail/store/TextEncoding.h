#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::mail {

// A character set of incoming mail, decoded through ICU's converters.
// Decoding stops at the first byte sequence that is not valid in the set (or
// maps to no character); it never substitutes. Safe on any thread.
class TextEncoding final
{
public:
    static TextEncoding utf8();
    static TextEncoding latin1();
    // "gb2312" (any case) is GB 2312, "gbk" GB 18030, "big5", "big5-hkscs",
    // "x-x-big5", "cn-big5" and "csbig5" Big5-HKSCS; other names are looked
    // up among ICU's IANA aliases as written; an unknown name is UTF-8.
    static TextEncoding forCharset(QStringView name);

    // ICU's canonical converter name.
    const QByteArray& converterName() const { return m_converter; }

    std::optional<QString> decode(QByteArrayView bytes) const;

    friend bool operator==(const TextEncoding&, const TextEncoding&) = default;

private:
    explicit TextEncoding(QByteArray converter) : m_converter(std::move(converter)) {}

    QByteArray m_converter;
};

// Each character's low eight bits, or none when one is beyond U+00FF.
std::optional<QByteArray> encodeLatin1(QStringView text);

} // namespace tarno::mail
