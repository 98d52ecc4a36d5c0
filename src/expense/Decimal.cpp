#include "expense/Decimal.h"

#include <array>

namespace tarno::expense {
namespace {

__extension__ typedef unsigned __int128 Magnitude;

// Values past this are no money; it also keeps plain texts short.
constexpr int kExponentLimit = 400;

constexpr std::array<Magnitude, 39> makePowers()
{
    std::array<Magnitude, 39> powers{};
    Magnitude p = 1;
    for (auto& entry : powers) {
        entry = p;
        p *= 10;
    }
    return powers;
}
constexpr std::array<Magnitude, 39> kPow10 = makePowers();
const Magnitude kMaxMantissa = kPow10[38] - 1;

int digitCount(Magnitude m)
{
    int n = 0;
    while (m != 0) {
        m /= 10;
        ++n;
    }
    return n;
}

// m / 10^k, half to even.
Magnitude roundDivPow10(Magnitude m, long long k)
{
    if (k <= 0)
        return m;
    if (k > 38)
        return 0; // m < 10^38 < half of 10^39
    const Magnitude p = kPow10[static_cast<size_t>(k)];
    Magnitude q = m / p;
    const Magnitude r = m % p;
    const Magnitude half = p / 2;
    if (r > half || (r == half && (q & 1) != 0))
        ++q;
    return q;
}

QByteArray digitsOf(Magnitude m)
{
    if (m == 0)
        return QByteArrayLiteral("0");
    QByteArray out;
    while (m != 0) {
        out.prepend(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    }
    return out;
}

// floor(10 r / b) and 10 r mod b for r < b < 2^127, without overflow.
int nextDigit(Magnitude& r, Magnitude b)
{
    int digit = 0;
    Magnitude acc = 0;
    for (int i = 0; i < 10; ++i) {
        acc += r;
        while (acc >= b) {
            acc -= b;
            ++digit;
        }
    }
    r = acc;
    return digit;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

Decimal::Decimal(bool negative, Magnitude mantissa, int exponent)
    : m_negative(negative), m_mantissa(mantissa), m_exponent(exponent)
{
    while (m_mantissa > kMaxMantissa) {
        m_mantissa = roundDivPow10(m_mantissa, 1);
        ++m_exponent;
    }
}

Decimal Decimal::fromInteger(long long value)
{
    const bool negative = value < 0;
    const Magnitude m = negative ? static_cast<Magnitude>(-(value + 1)) + 1 : static_cast<Magnitude>(value);
    return Decimal(negative, m, 0);
}

std::optional<Decimal> Decimal::fromText(const QString& text)
{
    return fromText(QByteArrayView(text.toLatin1()));
}

std::optional<Decimal> Decimal::fromText(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    Magnitude mantissa = 0;
    int kept = 0;
    long long exponent = 0;
    // The first dropped digit and whether anything after it was non-zero.
    int dropped = -1;
    bool sticky = false;
    const auto take = [&](int digit, bool fraction) {
        if (kept == 0 && digit == 0) {
            if (fraction)
                --exponent;
            return;
        }
        if (kept < kMaxDigits) {
            mantissa = mantissa * 10 + static_cast<unsigned>(digit);
            ++kept;
            if (fraction)
                --exponent;
            return;
        }
        if (dropped < 0)
            dropped = digit;
        else if (digit != 0)
            sticky = true;
        if (!fraction)
            ++exponent;
    };
    // Digits on either side of the point, or both (".5", "12.").
    const qsizetype intStart = i;
    while (i < n && isDigit(text[i]))
        take(text[i++] - '0', false);
    bool anyDigit = i != intStart;
    if (i < n && text[i] == '.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < n && isDigit(text[i]))
            take(text[i++] - '0', true);
        anyDigit = anyDigit || i != fracStart;
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '-' || text[i] == '+')) {
            expNegative = text[i] == '-';
            ++i;
        }
        const qsizetype expStart = i;
        long long e = 0;
        while (i < n && isDigit(text[i])) {
            if (e < 1000000)
                e = e * 10 + (text[i] - '0');
            ++i;
        }
        if (i == expStart)
            return std::nullopt;
        exponent += expNegative ? -e : e;
    }
    if (i != n)
        return std::nullopt;
    if (dropped > 5 || (dropped == 5 && (sticky || (mantissa & 1) != 0)))
        ++mantissa;
    if (mantissa == 0)
        return Decimal(false, 0, 0);
    const long long adjusted = exponent + kept;
    if (adjusted > kExponentLimit || adjusted < -kExponentLimit)
        return std::nullopt;
    return Decimal(negative, mantissa, static_cast<int>(exponent));
}

bool Decimal::isInAmountRange() const
{
    if (m_mantissa == 0)
        return true;
    const long long adjusted = static_cast<long long>(m_exponent) + digitCount(m_mantissa);
    return adjusted >= 1 - kAmountDigits && adjusted <= kAmountDigits;
}

QByteArray Decimal::toText() const
{
    if (m_mantissa == 0)
        return QByteArrayLiteral("0");
    Magnitude m = m_mantissa;
    int e = m_exponent;
    while (e < 0 && m % 10 == 0) {
        m /= 10;
        ++e;
    }
    QByteArray digits = digitsOf(m);
    if (e >= 0) {
        digits.append(QByteArray(e, '0'));
    } else {
        const qsizetype frac = -e;
        if (digits.size() > frac)
            digits.insert(digits.size() - frac, '.');
        else
            digits = QByteArrayLiteral("0.") + QByteArray(frac - digits.size(), '0') + digits;
    }
    if (m_negative)
        digits.prepend('-');
    return digits;
}

QByteArray Decimal::toFixedText(int fractionDigits) const
{
    QByteArray digits;
    if (m_exponent < -fractionDigits) {
        const Magnitude m = roundDivPow10(m_mantissa, static_cast<long long>(-fractionDigits) - m_exponent);
        digits = digitsOf(m);
    } else {
        digits = digitsOf(m_mantissa);
        if (m_mantissa != 0)
            digits.append(QByteArray(m_exponent + fractionDigits, '0'));
    }
    const bool allZero = digits.count('0') == digits.size();
    if (fractionDigits > 0) {
        if (digits.size() <= fractionDigits)
            digits.prepend(QByteArray(fractionDigits - digits.size() + 1, '0'));
        digits.insert(digits.size() - fractionDigits, '.');
    }
    if (m_negative && !allZero)
        digits.prepend('-');
    return digits;
}

double Decimal::toDouble() const
{
    return toText().toDouble();
}

Decimal Decimal::operator-() const
{
    return Decimal(!m_negative, m_mantissa, m_exponent);
}

Decimal Decimal::addSigned(const Decimal& a, const Decimal& b)
{
    if (a.m_mantissa == 0)
        return b;
    if (b.m_mantissa == 0)
        return a;
    Decimal hi = a.m_exponent >= b.m_exponent ? a : b;
    Decimal lo = a.m_exponent >= b.m_exponent ? b : a;
    long long gap = static_cast<long long>(hi.m_exponent) - lo.m_exponent;
    while (gap > 0 && hi.m_mantissa < kPow10[37]) {
        hi.m_mantissa *= 10;
        --hi.m_exponent;
        --gap;
    }
    // Only when the exact sum has more than 38 digits does the smaller
    // operand lose its lowest ones.
    if (gap > 0) {
        lo.m_mantissa = roundDivPow10(lo.m_mantissa, gap);
        lo.m_exponent = hi.m_exponent;
    }
    if (hi.m_negative == lo.m_negative)
        return Decimal(hi.m_negative, hi.m_mantissa + lo.m_mantissa, hi.m_exponent);
    if (hi.m_mantissa >= lo.m_mantissa)
        return Decimal(hi.m_negative, hi.m_mantissa - lo.m_mantissa, hi.m_exponent);
    return Decimal(lo.m_negative, lo.m_mantissa - hi.m_mantissa, hi.m_exponent);
}

Decimal operator+(const Decimal& a, const Decimal& b)
{
    return Decimal::addSigned(a, b);
}

Decimal operator-(const Decimal& a, const Decimal& b)
{
    return Decimal::addSigned(a, -b);
}

Decimal Decimal::multipliedBy(unsigned factor) const
{
    Magnitude m = m_mantissa;
    int e = m_exponent;
    // The product must stay below 2^128; the lowest digits give way first.
    const Magnitude limit = ~Magnitude(0) / (factor == 0 ? 1 : factor);
    while (m > limit) {
        m = roundDivPow10(m, 1);
        ++e;
    }
    return Decimal(m_negative, m * factor, e);
}

std::optional<Decimal> Decimal::dividedBy(const Decimal& divisor) const
{
    if (divisor.m_mantissa == 0)
        return std::nullopt;
    if (m_mantissa == 0)
        return Decimal();
    const Magnitude b = divisor.m_mantissa;
    Magnitude q = m_mantissa / b;
    Magnitude r = m_mantissa % b;
    long long exponent = static_cast<long long>(m_exponent) - divisor.m_exponent;
    while (r != 0 && (q == 0 || digitCount(q) < kMaxDigits)) {
        q = q * 10 + static_cast<unsigned>(nextDigit(r, b));
        --exponent;
    }
    if (r != 0) {
        const int next = nextDigit(r, b);
        if (next > 5 || (next == 5 && (r != 0 || (q & 1) != 0)))
            ++q;
    }
    if (exponent < -100000 || exponent > 100000)
        return std::nullopt;
    return Decimal(m_negative != divisor.m_negative, q, static_cast<int>(exponent));
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b)
{
    const int signA = a.m_mantissa == 0 ? 0 : (a.m_negative ? -1 : 1);
    const int signB = b.m_mantissa == 0 ? 0 : (b.m_negative ? -1 : 1);
    if (signA != signB)
        return signA <=> signB;
    if (signA == 0)
        return std::strong_ordering::equal;
    const int da = digitCount(a.m_mantissa);
    const int db = digitCount(b.m_mantissa);
    const long long adjA = static_cast<long long>(a.m_exponent) + da;
    const long long adjB = static_cast<long long>(b.m_exponent) + db;
    std::strong_ordering magnitude = std::strong_ordering::equal;
    if (adjA != adjB) {
        magnitude = adjA <=> adjB;
    } else {
        const Magnitude ma = a.m_mantissa * kPow10[static_cast<size_t>(Decimal::kMaxDigits - da)];
        const Magnitude mb = b.m_mantissa * kPow10[static_cast<size_t>(Decimal::kMaxDigits - db)];
        magnitude = ma < mb ? std::strong_ordering::less
                            : (ma > mb ? std::strong_ordering::greater : std::strong_ordering::equal);
    }
    if (signA > 0)
        return magnitude;
    return 0 <=> magnitude;
}

} // namespace tarno::expense
