/*
 * Maps charset names to ICU converter names and decodes bytes with those converters. forCharset()
 * settles only the name; decode() opens a converter of its own for the call, so calls share no
 * converter state, and gives none when the converter cannot be opened or the bytes are malformed.
 * encodeLatin1() goes the other way for a single set, without ICU.
 */
#include "mail/store/TextEncoding.h"

#include <unicode/ucnv.h>

#include <memory>

namespace tarno::mail {
namespace {

struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};

} // namespace

TextEncoding TextEncoding::utf8()
{
    return TextEncoding(QByteArrayLiteral("UTF-8"));
}

TextEncoding TextEncoding::latin1()
{
    return TextEncoding(QByteArrayLiteral("ISO-8859-1"));
}

TextEncoding TextEncoding::forCharset(QStringView name)
{
    const QString lower = name.toString().toLower();
    if (lower == u"gb2312")
        return TextEncoding(QByteArrayLiteral("ibm-1383_P110-1999"));
    if (lower == u"gbk")
        return TextEncoding(QByteArrayLiteral("gb18030"));
    // The labels of the web's big5 decoder, which reads them all with the
    // Big5-HKSCS table: ICU's plain Big5 puts the ETEN extensions (kana,
    // Cyrillic, box drawing) in the Private Use Area.
    if (lower == u"big5" || lower == u"big5-hkscs" || lower == u"x-x-big5" || lower == u"cn-big5"
        || lower == u"csbig5")
        return TextEncoding(QByteArrayLiteral("ibm-1375_P100-2008"));
    const QByteArray written = name.toString().toUtf8();
    // ICU reads the name as a C string and would see only the part before a NUL, so such a name is
    // treated as unknown.
    if (written.isEmpty() || written.contains('\0'))
        return utf8();
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getCanonicalName(written.constData(), "IANA", &status);
    if (U_FAILURE(status) || !canonical || !*canonical)
        return utf8();
    return TextEncoding(QByteArray(canonical));
}

std::optional<QString> TextEncoding::decode(QByteArrayView bytes) const
{
    if (bytes.isEmpty())
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(m_converter.constData(), &status));
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    // ICU's default is to put a substitute character in place of bad bytes; the stop callback
    // makes them a failure status instead.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The limit keeps the sizes below within int32_t: 2^29 bytes give a buffer of 2 * 2^29 + 2 =
    // 1073741826 units.
    if (bytes.size() > (qsizetype(1) << 29))
        return std::nullopt;
    const auto length = static_cast<int32_t>(bytes.size());
    QString text(qsizetype(length) * 2 + 2, Qt::Uninitialized);
    int32_t written = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()),
                                    static_cast<int32_t>(text.size()), bytes.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU calls do nothing when handed a failure status, so it is cleared before the second
        // pass. After an overflow, written is the full length needed; the extra unit is for the
        // terminating NUL.
        status = U_ZERO_ERROR;
        text.resize(qsizetype(written) + 1);
        ucnv_resetToUnicode(converter.get());
        written = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()),
                                static_cast<int32_t>(text.size()), bytes.data(), length, &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    text.resize(written);
    return text;
}

std::optional<QByteArray> encodeLatin1(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (QChar c : text) {
        // The test is on UTF-16 units: both halves of a surrogate pair are above 0xff, so one
        // emoji makes the whole text fail.
        if (c.unicode() > 0xff)
            return std::nullopt;
        *out++ = static_cast<char>(c.unicode());
    }
    return bytes;
}

} // namespace tarno::mail
