/*
 * Turns the program's arguments into one launch request, scanning from left to right. Help,
 * version and a malformed push-to-talk argument end the scan at once.
 */
#include "app/CommandLine.h"

namespace tarno::app {
namespace {
constexpr QStringView kPushToTalk = u"--push-to-talk=";
} // namespace

LaunchRequest parseCommandLine(const QStringList& arguments)
{
    LaunchRequest request;
    for (const QString& argument : arguments) {
        if (argument == u"--help" || argument == u"-h")
            return {LaunchRequest::Kind::help, {}, {}};
        if (argument == u"--version" || argument == u"-v")
            return {LaunchRequest::Kind::version, {}, {}};
        if (argument.startsWith(kPushToTalk)) {
            const QString action = argument.mid(kPushToTalk.size());
            if (action != u"press" && action != u"release" && action != u"toggle")
                return {LaunchRequest::Kind::invalid, {}, argument};
            // Only recorded, so later arguments still count: a following --help wins, and of two
            // valid push-to-talk arguments the last one does.
            request = {LaunchRequest::Kind::pushToTalk, action, {}};
            continue;
        }
        if (argument == u"--push-to-talk")
            return {LaunchRequest::Kind::invalid, {}, argument};
    }
    return request;
}

QByteArray pushToTalkRequestLine(const QString& action)
{
    // Latin-1 loses nothing here, as the actions the parser accepts are plain ASCII.
    return QByteArrayLiteral("push-to-talk ") + action.toLatin1();
}

} // namespace tarno::app
