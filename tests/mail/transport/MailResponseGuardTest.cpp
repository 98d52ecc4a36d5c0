// What the response guard hands libetpan of a server's bytes: known-bad
// PERMANENTFLAGS codes cleaned or refused, nesting and lengths bounded,
// literals passed through unread, whatever the pieces the bytes come in.
#include "mail/transport/MailResponseGuard.h"

#include <gtest/gtest.h>

#include <string>

using tarno::mail::MailResponseGuard;
using Verdict = MailResponseGuard::Verdict;

namespace {

// The verdict of the last piece fed, and all the text the guard appended to out over the pieces
// before and including it.
struct Fed
{
    Verdict verdict;
    std::string out;
};

// Cuts data into pieces and passes them to one guard, as reads from a socket would. It stops at
// the first verdict other than ok, so out then shows what was handed on before the refusal. The
// piece must not be 0, or the loop would never advance.
Fed feed(const std::string& data, std::size_t piece, MailResponseGuard::Limits limits = {},
         MailResponseGuard::Protocol protocol = MailResponseGuard::Protocol::imap)
{
    MailResponseGuard guard(protocol, limits);
    Fed fed{Verdict::ok, {}};
    for (std::size_t at = 0; at < data.size() && fed.verdict == Verdict::ok; at += piece)
        fed.verdict = guard.feed(data.data() + at, std::min(piece, data.size() - at), fed.out);
    return fed;
}

TEST(MailResponseGuardTest, HandsOnWhatItMayAndStopsWhatItMustNot)
{
    const std::string deep = "* 1 FETCH (UID 1 BODYSTRUCTURE " + std::string(18000, '(') + "\"text\"" +
                             std::string(18000, ')') + ")\r\n";
    // Each out is compared exactly, for refusals too: the deeply nested response must leave only
    // the greeting before it. In the literal case the 12 bytes are four brackets, a line end and
    // the six characters of [PERM), so its unbalanced brackets must neither count as nesting nor
    // look like a code.
    const struct
    {
        const char* name;
        std::string in;
        Verdict verdict;
        std::string out;
    } cases[] = {
        {"a greeting with an empty PERMANENTFLAGS list loses the code", "* OK [PERMANENTFLAGS ()] x\r\n",
         Verdict::ok, "* OK x\r\n"},
        {"an unbalanced list is dropped up to its bracket", "* OK [PERMANENTFLAGS ((] x\r\n", Verdict::ok,
         "* OK x\r\n"},
        {"a list without its bracket is refused", "* OK [PERMANENTFLAGS (\\Seen x\r\n", Verdict::malformed, ""},
        {"a real list stays", "* OK [PERMANENTFLAGS (\\Seen \\Deleted $Junk \\*)] ok\r\n", Verdict::ok,
         "* OK [PERMANENTFLAGS (\\Seen \\Deleted $Junk \\*)] ok\r\n"},
        {"any case of the code is cleaned", "* ok [permanentflags ()] x\r\n", Verdict::ok, "* ok x\r\n"},
        {"nesting deeper than any BODYSTRUCTURE is stopped before it is handed on", "* OK hi\r\n" + deep,
         Verdict::tooDeep, "* OK hi\r\n"},
        {"parentheses inside quotes do not count",
         "* 1 FETCH (ENVELOPE (\"" + std::string(100, '(') + "\"))\r\n", Verdict::ok,
         "* 1 FETCH (ENVELOPE (\"" + std::string(100, '(') + "\"))\r\n"},
        {"a literal passes unread, brackets and line ends included",
         "* 1 FETCH (UID 1 BODY[] {12}\r\n((((\r\n[PERM)\r\n)\r\nA1 OK done\r\n", Verdict::ok,
         "* 1 FETCH (UID 1 BODY[] {12}\r\n((((\r\n[PERM)\r\n)\r\nA1 OK done\r\n"},
        {"a literal over the limit is refused", "* 1 FETCH (BODY[] {99999999999}\r\n", Verdict::tooLong, ""},
        {"a line over the limit is refused", "* OK " + std::string(5 << 20, 'x'), Verdict::tooLong, ""},
    };
    for (const auto& c : cases) {
        // The same result is expected byte by byte, in sevens and in one go, so a code, a literal
        // length or a line end may be split anywhere between two pieces.
        for (std::size_t piece : {std::size_t(1), std::size_t(7), c.in.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Fed fed = feed(c.in, piece);
            EXPECT_EQ(fed.verdict, c.verdict);
            EXPECT_EQ(fed.out, c.out);
        }
    }
}

TEST(MailResponseGuardTest, NestingCountsAcrossTheLinesOfOneResponseOnly)
{
    // The last limit is the nesting depth. Below, three brackets, a literal of one byte and a
    // fourth bracket exceed it, while two responses with three each do not, though they would make
    // six if added up.
    const MailResponseGuard::Limits three{1 << 20, 1 << 20, 3};
    // The literal continues one response: its depth carries on.
    EXPECT_EQ(feed("* 1 FETCH ((( {1}\r\nx(\r\n", 64, three).verdict, Verdict::tooDeep);
    // Separate responses start again from nothing.
    EXPECT_EQ(feed("* 1 FETCH (((\r\n* 2 FETCH (((\r\n", 64, three).verdict, Verdict::ok);
}

TEST(MailResponseGuardTest, SmtpLinesAreOnlyBoundedInLength)
{
    // In IMAP these limits would stop the three brackets (depth 1) and the {5} literal (limit 0),
    // and the empty flags code would be cut. As SMTP the reply must come out byte for byte, since
    // its lines stay under 64.
    const std::string reply = "250-PIPELINING ((( [PERMANENTFLAGS ()]\r\n250 OK {5}\r\n";
    const Fed fed = feed(reply, 3, {64, 0, 1}, MailResponseGuard::Protocol::smtp);
    EXPECT_EQ(fed.verdict, Verdict::ok);
    EXPECT_EQ(fed.out, reply);
    // No line end ever comes here: the seventh piece of 10 takes the line past 64.
    EXPECT_EQ(feed(std::string(100, '2'), 10, {64, 0, 1}, MailResponseGuard::Protocol::smtp).verdict,
              Verdict::tooLong);
}

} // namespace
