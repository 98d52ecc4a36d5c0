/*
 * Filters what a mail server sends, line by line, before libetpan parses it. feed() collects bytes
 * until a line end and endOfLine() checks the finished line; only then does it reach the output.
 * For IMAP it also repairs PERMANENTFLAGS codes, limits the nesting of parentheses and recognises
 * announced literals, whose bytes feed() then passes through unexamined. For SMTP only the line
 * length is limited. A bad verdict sticks until reset().
 */
#include "mail/transport/MailResponseGuard.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tarno::mail {

namespace {

bool atomChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // The range test comes first for a reason: strchr would find a null byte at the end of its own
    // string.
    return u > 0x20 && u < 0x7f && !std::strchr("(){%*\"\\]", c);
}

// The length of a literal announced at the end of a line ("{12}" or
// "{12+}" before the CR LF), or -1.
std::int64_t literalAtEnd(const std::string& line)
{
    std::size_t end = line.size();
    if (end >= 2 && line[end - 2] == '\r' && line[end - 1] == '\n')
        end -= 2;
    else if (end >= 1 && line[end - 1] == '\n')
        end -= 1;
    if (end < 3 || line[end - 1] != '}')
        return -1;
    std::size_t digitsEnd = end - 1;
    // The plus marks a literal sent without waiting for the other side; its length reads the same
    // way.
    if (line[digitsEnd - 1] == '+')
        --digitsEnd;
    std::size_t start = digitsEnd;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1])))
        --start;
    if (start == digitsEnd || start == 0 || line[start - 1] != '{' || digitsEnd - start > 19)
        return -1;
    // At most 19 digits get here, and the largest such number still fits in 64 unsigned bits, so
    // the sum cannot wrap. The cap at INT64_MAX below keeps the result from turning negative and
    // looking like "no literal".
    std::uint64_t n = 0;
    for (std::size_t i = start; i < digitsEnd; ++i)
        n = n * 10 + std::uint64_t(line[i] - '0');
    return n > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(n);
}

// Only `text` is folded to upper case, so `what` must be given in upper case.
std::size_t findNoCase(const std::string& text, const char* what, std::size_t from = 0)
{
    const std::size_t n = std::strlen(what);
    for (std::size_t i = from; i + n <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < n && std::toupper(static_cast<unsigned char>(text[i + k])) == what[k])
            ++k;
        if (k == n)
            return i;
    }
    return std::string::npos;
}

// Whether `text` from `pos` reads "(flag flag ...)]" with at least one flag.
bool wellFormedFlagList(const std::string& text, std::size_t pos)
{
    if (pos >= text.size() || text[pos] != '(')
        return false;
    ++pos;
    int flags = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        if (text[pos] == ')')
            return flags > 0 && pos + 1 < text.size() && text[pos + 1] == ']';
        std::size_t start = pos;
        // A flag may start with one backslash, and "\*" is complete as it stands. A backslash with
        // nothing valid after it is refused below, as is a character that cannot start a flag.
        if (text[pos] == '\\') {
            ++pos;
            if (pos < text.size() && text[pos] == '*') {
                ++pos;
                ++flags;
                continue;
            }
        }
        while (pos < text.size() && atomChar(text[pos]))
            ++pos;
        if (pos == start || (text[start] == '\\' && pos == start + 1))
            return false;
        ++flags;
    }
    return false;
}

// libetpan reads an empty or unbalanced PERMANENTFLAGS list through a null
// pointer or frees a list it never made. Such a code is dropped from the
// line (the rest of the response stays); false when the code does not end
// on its line.
bool cleanPermanentFlags(std::string& line)
{
    std::size_t from = 0;
    while (true) {
        const std::size_t at = findNoCase(line, "[PERMANENTFLAGS", from);
        if (at == std::string::npos)
            return true;
        std::size_t list = at + std::strlen("[PERMANENTFLAGS");
        while (list < line.size() && line[list] == ' ')
            ++list;
        if (wellFormedFlagList(line, list)) {
            from = list;
            continue;
        }
        const std::size_t close = line.find(']', at);
        if (close == std::string::npos)
            return false;
        std::size_t end = close + 1;
        // Takes one space along with the code, so "* OK [PERMANENTFLAGS ()] Limited" becomes "* OK
        // Limited". The search then goes on from the cut, as a line may hold several codes.
        if (end < line.size() && line[end] == ' ')
            ++end;
        line.erase(at, end - at);
        from = at;
    }
}

} // namespace

MailResponseGuard::MailResponseGuard(Protocol protocol, Limits limits) : m_protocol(protocol), m_limits(limits) {}

// Drops a half-received line too, since it belongs to the layer that ended. Protocol and limits
// stay.
void MailResponseGuard::reset()
{
    m_line.clear();
    m_literalLeft = 0;
    m_depth = 0;
    m_verdict = Verdict::ok;
}

// Appends to `out` without clearing it. A line split over two calls waits in m_line, and whatever
// follows a fault in the same chunk is dropped.
MailResponseGuard::Verdict MailResponseGuard::feed(const char* data, std::size_t size, std::string& out)
{
    std::size_t pos = 0;
    while (pos < size && m_verdict == Verdict::ok) {
        // Literal bytes are message content: line ends and parentheses among them mean nothing to
        // the protocol and must not reach the line checks.
        if (m_literalLeft > 0) {
            const std::size_t take = std::size_t(std::min<std::uint64_t>(m_literalLeft, size - pos));
            out.append(data + pos, take);
            m_literalLeft -= take;
            pos += take;
            continue;
        }
        const void* nl = std::memchr(data + pos, '\n', size - pos);
        const std::size_t end = nl ? std::size_t(static_cast<const char*>(nl) - data) + 1 : size;
        // Checked before appending, so a server that sends no line end cannot make m_line grow
        // past the limit.
        if (m_line.size() + (end - pos) > m_limits.line) {
            m_verdict = Verdict::tooLong;
            break;
        }
        m_line.append(data + pos, end - pos);
        pos = end;
        if (nl)
            m_verdict = endOfLine(out);
    }
    return m_verdict;
}

MailResponseGuard::Verdict MailResponseGuard::endOfLine(std::string& out)
{
    if (m_protocol == Protocol::imap) {
        if (!cleanPermanentFlags(m_line))
            return Verdict::malformed;
        if (const Verdict v = scanParentheses(m_line); v != Verdict::ok)
            return v;
        const std::int64_t literal = literalAtEnd(m_line);
        if (literal >= 0) {
            if (std::uint64_t(literal) > m_limits.literal)
                return Verdict::tooLong;
            // The response goes on after the literal, so the depth is kept. "* 1 FETCH (FLAGS
            // (\Seen) BODY[] {5}" leaves it at 1, and the ")" after the five bytes brings it back
            // to 0.
            m_literalLeft = std::uint64_t(literal);
        } else {
            m_depth = 0;
        }
    }
    out += m_line;
    m_line.clear();
    return Verdict::ok;
}

MailResponseGuard::Verdict MailResponseGuard::scanParentheses(const std::string& line)
{
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Skips the escaped character, so that \" does not end the string and parentheses
            // inside quotes stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            if (++m_depth > m_limits.depth)
                return Verdict::tooDeep;
        } else if (c == ')') {
            // Stops at 0 because free text such as "* OK :)" may close what it did not open.
            m_depth = std::max(0, m_depth - 1);
        }
    }
    return Verdict::ok;
}

} // namespace tarno::mail
