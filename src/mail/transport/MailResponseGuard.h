#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarno::mail {

// Checks what a mail server sends before libetpan parses it: libetpan's
// parsers recurse without a bound, trust every length and crash on a few
// response codes. Lines are handed on whole (a partial line is held until
// its end arrives), literals pass through unread. Knows no sockets, so that
// it can be fed from memory.
class MailResponseGuard final
{
public:
    enum class Protocol
    {
        imap,
        smtp,
    };
    enum class Verdict
    {
        ok,
        // A line or literal longer than any message the program keeps.
        tooLong,
        // Parentheses nested deeper than any real BODYSTRUCTURE.
        tooDeep,
        // A response code libetpan cannot read safely and that cannot be
        // cleaned.
        malformed,
    };
    struct Limits
    {
        std::size_t line = std::size_t(4) << 20;
        std::uint64_t literal = std::uint64_t(64) << 20;
        int depth = 64;
    };

    explicit MailResponseGuard(Protocol protocol) : MailResponseGuard(protocol, Limits()) {}
    MailResponseGuard(Protocol protocol, Limits limits);

    // Appends to `out` what may be parsed of `data`. After a verdict other
    // than ok, nothing more is accepted.
    Verdict feed(const char* data, std::size_t size, std::string& out);
    // For a new protocol layer (after STARTTLS): nothing carried over.
    void reset();

private:
    Verdict endOfLine(std::string& out);
    Verdict scanParentheses(const std::string& line);

    Protocol m_protocol;
    Limits m_limits;
    std::string m_line;
    std::uint64_t m_literalLeft = 0;
    // Within one response, which literals continue over several lines.
    int m_depth = 0;
    Verdict m_verdict = Verdict::ok;
};

} // namespace tarno::mail
