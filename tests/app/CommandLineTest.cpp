/*
 * Runs a table of argument lists through parseCommandLine and compares the kind, action and
 * argument of the request with the expected ones, then checks the text that pushToTalkRequestLine
 * builds for one action. Each row of the table becomes a test of its own, so one wrong row does
 * not hide the others.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using tarno::app::LaunchRequest;
using tarno::app::parseCommandLine;

namespace {

struct Case
{
    QStringList arguments;
    LaunchRequest::Kind kind;
    QString action;
    QString argument;
};

class CommandLineTest : public ::testing::TestWithParam<Case>
{};

TEST_P(CommandLineTest, Parses)
{
    const Case& c = GetParam();
    const LaunchRequest request = parseCommandLine(c.arguments);
    // Rows are numbered and not named, so the joined arguments tell which one failed.
    EXPECT_EQ(request.kind, c.kind) << c.arguments.join(u' ').toStdString();
    EXPECT_EQ(request.action, c.action);
    EXPECT_EQ(request.argument, c.argument);
}

using Kind = LaunchRequest::Kind;
// A rejected option comes back whole in argument, with action left empty: an unknown value, an
// empty value and a missing "=" all give invalid. Help wins even after a valid push-to-talk
// option.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Case{{}, Kind::run, {}, {}},
        // Qt's own options go to QApplication.
        Case{{QStringLiteral("-platform"), QStringLiteral("wayland")}, Kind::run, {}, {}},
        Case{{QStringLiteral("--push-to-talk=press")}, Kind::pushToTalk, QStringLiteral("press"), {}},
        Case{{QStringLiteral("--push-to-talk=release")}, Kind::pushToTalk, QStringLiteral("release"), {}},
        Case{{QStringLiteral("--push-to-talk=toggle")}, Kind::pushToTalk, QStringLiteral("toggle"), {}},
        Case{{QStringLiteral("--push-to-talk=hold")}, Kind::invalid, {}, QStringLiteral("--push-to-talk=hold")},
        Case{{QStringLiteral("--push-to-talk=")}, Kind::invalid, {}, QStringLiteral("--push-to-talk=")},
        Case{{QStringLiteral("--push-to-talk")}, Kind::invalid, {}, QStringLiteral("--push-to-talk")},
        Case{{QStringLiteral("--help")}, Kind::help, {}, {}},
        Case{{QStringLiteral("--push-to-talk=press"), QStringLiteral("-h")}, Kind::help, {}, {}},
        Case{{QStringLiteral("--version")}, Kind::version, {}, {}}));

TEST(CommandLine, RequestLineIsWhatTheChannelExpects)
{
    EXPECT_EQ(tarno::app::pushToTalkRequestLine(QStringLiteral("toggle")), QByteArrayLiteral("push-to-talk toggle"));
}

} // namespace
