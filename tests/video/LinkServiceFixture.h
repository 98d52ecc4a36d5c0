#pragma once

#include "FakeHttpServer.h"
#include "platform/SecretStore.h"
#include "preferences/UserPreferences.h"
#include "video/LinkDownload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace tarno::test {

// A fake link resolver and media server on one TLS server on 127.0.0.1, the
// engine pointed at it, and the resolver key in the test keyring. Needs the
// desktop fixture (Secret Service).
class LinkServiceFixture
{
public:
    static constexpr const char* kKey = "k3y0resolver0test0abcdefghijklmnopqrstuvwxyz012345";

    // False (with why) when the server or the keyring cannot be set up.
    bool start(QString* why)
    {
        certs = TestCertificates::generate(dir.filePath(QStringLiteral("certs")), why);
        if (!certs)
            return false;
        if (!server.listenTls(certs->certificate, certs->privateKey)) {
            *why = QStringLiteral("no TLS listener");
            return false;
        }
        video::LinkServiceOptions options;
        options.ssl = certs->trustingConfiguration();
        options.secrets = &secrets;
        video::setLinkServiceOptions(options);
        preferences::UserPreferences::shared().setResolverHost(host());
        return storeKey(QString::fromLatin1(kKey), why);
    }

    ~LinkServiceFixture() { video::setLinkServiceOptions({}); }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }
    QString mediaUrl(const QString& path) const { return server.url(path).toString(); }

    bool storeKey(const QString& key, QString* why)
    {
        std::optional<Result<void>> written;
        secrets.write(platform::SecretStore::servicesService(), QStringLiteral("resolverAPIKey"), key, nullptr,
                      [&](Result<void> r) { written = r; });
        if (!QTest::qWaitFor([&] { return written.has_value(); }, 15000) || !*written) {
            *why = QStringLiteral("the keyring refused the key");
            return false;
        }
        return true;
    }

    bool removeKey()
    {
        std::optional<Result<void>> removed;
        secrets.remove(platform::SecretStore::servicesService(), QStringLiteral("resolverAPIKey"), nullptr,
                       [&](Result<void> r) { removed = r; });
        return QTest::qWaitFor([&] { return removed.has_value(); }, 15000) && *removed;
    }

    // The resolver answers every link with this reply.
    void resolveTo(const HttpReply& reply)
    {
        server.route(HttpMatch::exact("POST", QStringLiteral("/v1/social/autolink")), reply);
    }

    // One video stream at path served with body.
    void serveVideo(const QString& path, const QByteArray& body)
    {
        const QJsonObject media{{QStringLiteral("type"), QStringLiteral("video")},
                                {QStringLiteral("url"), mediaUrl(path)},
                                {QStringLiteral("width"), 1280}};
        resolveTo(HttpReply::json(
            200, QJsonDocument(QJsonObject{{QStringLiteral("medias"), QJsonArray{media}}}).toJson()));
        server.on("GET", path, HttpReply::text(200, body));
    }

    QTemporaryDir dir;
    std::optional<TestCertificates> certs;
    FakeHttpServer server;
    platform::SecretStore secrets;
};

} // namespace tarno::test
