#pragma once

#include <QByteArray>
#include <QString>

#include <compare>
#include <optional>

namespace tarno::expense {

// An exact base-10 number: up to 38 significant digits and a base-10
// exponent. Money never goes through double; only the charts' geometry does
// (toDouble()).
class Decimal final
{
public:
    static constexpr int kMaxDigits = 38;

    Decimal() = default;
    static Decimal fromInteger(long long value);

    // JSON number syntax as Qt's reader takes it, also with a leading '+'
    // ("-1.5E3", "0.10", ".5", "12."). More than 38 significant digits are
    // rounded half-even; exponents far outside money are refused.
    static std::optional<Decimal> fromText(QByteArrayView text);
    static std::optional<Decimal> fromText(const QString& text);

    // Plain text without exponent or trailing fraction zeros ("35", "0.3",
    // "-1500"); a JSON number token.
    QByteArray toText() const;
    // Exactly `fractionDigits` digits after the point, rounded half-even.
    QByteArray toFixedText(int fractionDigits) const;
    double toDouble() const;

    // The amounts an item may hold: zero, or a magnitude from 10^-38 up to
    // but not including 10^38, what 38 digits carry on either side of the
    // point. The stored list's JSON reader reads every one of them (its
    // numbers go through double, which ends near 10^308 and 10^-324).
    static constexpr int kAmountDigits = 38;
    bool isInAmountRange() const;

    bool isZero() const { return m_mantissa == 0; }
    bool isNegative() const { return m_negative && m_mantissa != 0; }
    bool isPositive() const { return !m_negative && m_mantissa != 0; }

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    // Times a small whole number (percentages, degrees), rounded to 38
    // digits where the product needs more.
    Decimal multipliedBy(unsigned factor) const;
    // Rounded half-even to 38 digits; none when dividing by zero.
    std::optional<Decimal> dividedBy(const Decimal& divisor) const;

    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
    friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

    // The representation, for tests of exactness.
    int exponent() const { return m_exponent; }

private:
    __extension__ typedef unsigned __int128 Magnitude;
    Decimal(bool negative, Magnitude mantissa, int exponent);
    static Decimal addSigned(const Decimal& a, const Decimal& b);

    bool m_negative = false;
    Magnitude m_mantissa = 0;
    int m_exponent = 0;
};

} // namespace tarno::expense
