#pragma once

#include "FakeHttpServer.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace tarno::test {

// Answers what a mail body may fetch from outside: a 1×1 transparent GIF for
// any path under /img/, "ok" for every other one.
inline void serveRemoteContent(FakeHttpServer& server)
{
    server.route(HttpMatch::any(), HttpReply::text(200, "ok"));
    HttpReply gif;
    gif.body = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    gif.withHeader("Content-Type", "image/gif");
    server.route(HttpMatch::prefix({}, QStringLiteral("/img/")), gif);
}

// The paths asked for so far, without their queries.
inline QSet<QString> requestedPaths(const FakeHttpServer& server)
{
    QSet<QString> paths;
    for (const HttpRequest& request : server.requests())
        paths.insert(request.path());
    return paths;
}

// How many times each path was asked for, without its query.
inline QHash<QString, int> requestCounts(const FakeHttpServer& server)
{
    QHash<QString, int> counts;
    for (const HttpRequest& request : server.requests())
        ++counts[request.path()];
    return counts;
}

} // namespace tarno::test
