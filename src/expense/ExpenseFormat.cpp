#include "expense/ExpenseFormat.h"

#include "preferences/InterfaceDates.h"

#include <QLocale>

#include <unicode/fmtable.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace tarno::expense {
namespace {

QString fromUnicode(const icu::UnicodeString& text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

// The decimal text in the locale's grouping with exactly `digits` fraction
// digits, half-even; empty when ICU refuses.
QString formatFixed(const QByteArray& decimalText, int digits, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale(locale.toLatin1().constData()))
                               .precision(icu::number::Precision::fixedFraction(digits))
                               .roundingMode(UNUM_ROUND_HALFEVEN);
    const auto formatted = formatter.formatDecimal(icu::StringPiece(decimalText.constData()), status);
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return {};
    return fromUnicode(text);
}

} // namespace

QString userNumberLocale()
{
    return preferences::interfaceLocaleId();
}

QString formatAmount(const Decimal& amount, const QString& locale)
{
    const QString text = formatFixed(amount.toText(), 2, locale);
    return text.isEmpty() ? QStringLiteral("0.00") : text;
}

QString formatCompactAmount(double amount, const QString& locale)
{
    if (amount >= 1000.0)
        return QString::asprintf("%.1fk", amount / 1000.0);
    if (!std::isfinite(amount))
        return QStringLiteral("0");
    const QString text = formatFixed(QByteArray::number(amount, 'g', 17), 0, locale);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QString percentageText(const Decimal& amount, const Decimal& total, const QString& locale)
{
    if (!total.isPositive())
        return QStringLiteral("0%");
    const auto ratio = amount.dividedBy(total);
    const QString text = ratio ? formatFixed(ratio->multipliedBy(100).toText(), 1, locale) : QString();
    return (text.isEmpty() ? QStringLiteral("0") : text) + u'%';
}

std::optional<Decimal> parseAmountText(const QString& text, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale(locale.toLatin1().constData()), status));
    if (U_SUCCESS(status) && format) {
        const icu::UnicodeString input(reinterpret_cast<const UChar*>(text.utf16()),
                                       static_cast<int32_t>(text.size()));
        icu::Formattable result;
        icu::ParsePosition position(0);
        format->parse(input, result, position);
        if (position.getErrorIndex() < 0 && position.getIndex() == input.length() && input.length() > 0) {
            const icu::StringPiece digits = result.getDecimalNumber(status);
            if (U_SUCCESS(status)) {
                if (auto value = Decimal::fromText(QByteArrayView(digits.data(), digits.size())))
                    return value;
            }
        }
    }
    return Decimal::fromText(text);
}

QString amountOutOfRangeMessage()
{
    return QStringLiteral("金额超出范围");
}

QColor colorFromHex(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !text.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !text.at(end - 1).isLetterOrNumber())
        --end;
    const QString trimmed = text.mid(begin, end - begin);
    qsizetype i = 0;
    if (trimmed.size() >= 2 && trimmed.at(0) == u'0' && (trimmed.at(1) == u'x' || trimmed.at(1) == u'X'))
        i = 2;
    quint64 v = 0;
    for (; i < trimmed.size(); ++i) {
        const int digit = QStringView(trimmed).mid(i, 1).toInt(nullptr, 16);
        const QChar c = trimmed.at(i);
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            break;
        v = (v << 4) | static_cast<quint64>(digit);
    }
    switch (trimmed.size()) {
    case 3:
        return QColor(static_cast<int>((v >> 8) & 0xF) * 17, static_cast<int>((v >> 4) & 0xF) * 17,
                      static_cast<int>(v & 0xF) * 17, 255);
    case 6:
        return QColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                      static_cast<int>(v & 0xFF), 255);
    case 8:
        return QColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                      static_cast<int>(v & 0xFF), static_cast<int>((v >> 24) & 0xFF));
    default:
        return QColor(0, 0, 0, 255);
    }
}

double sliceAngle(const QList<Decimal>& amounts, qsizetype index)
{
    Decimal total;
    for (const Decimal& amount : amounts)
        total += amount;
    if (!total.isPositive() || index < 0)
        return 0.0;
    if (index >= amounts.size())
        return 3.0 * std::numbers::pi / 2.0;
    Decimal before;
    for (qsizetype i = 0; i < index; ++i)
        before += amounts.at(i);
    // S ÷ T × 360 in decimal; only the degrees become a double.
    const Decimal d = before.dividedBy(total).value_or(Decimal()).multipliedBy(360);
    return d.toDouble() * std::numbers::pi / 180.0 - std::numbers::pi / 2.0;
}

std::optional<Decimal> decimalArrayMax(const QList<Decimal>& values)
{
    if (values.isEmpty())
        return std::nullopt;
    Decimal best = values.first();
    for (qsizetype i = 1; i < values.size(); ++i) {
        if (values.at(i) > best)
            best = values.at(i);
    }
    return best;
}

} // namespace tarno::expense
