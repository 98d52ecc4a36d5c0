#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::mail {

// A picture for a mail address: memory cache, disk cache, Gravatar, the
// company logo of the address's domain, and finally a generated identicon,
// so a lookup ends with an image. Network and identicon results are kept
// on disk as "<md5 of the address>-<size>.png". Results arrive on the
// context's thread, not at all once it is gone. GUI thread.
class AvatarService final : public QObject
{
    Q_OBJECT

public:
    using ImageCallback = std::function<void(std::optional<QImage>)>;

    static constexpr int memoryCacheEntries = 500;

    // defaults (the two base-address settings) must outlive the service;
    // the folder is made when missing.
    AvatarService(const platform::DefaultsStore& defaults, const QString& cacheDirectory, QObject* parent = nullptr);
    // Under AppPaths::cacheDir() + "/EmailAvatars".
    explicit AvatarService(const platform::DefaultsStore& defaults, QObject* parent = nullptr);
    ~AvatarService() override;

    static AvatarService& shared();

    // Replaces the TLS configuration (tests add their CA; checks stay on).
    void setSslConfiguration(const QSslConfiguration& configuration);

    void fetchAvatar(const QString& address, int size, QObject* context, ImageCallback done);
    std::optional<QImage> loadFromDisk(const QString& address, int size) const;
    void saveToDisk(const QImage& image, const QString& address, int size) const;
    void fetchGravatar(const QString& address, int size, QObject* context, ImageCallback done);
    void fetchDomainLogo(const QString& address, QObject* context, ImageCallback done);

    static QImage generateIdenticon(const QString& address, int size);
    static QString md5Hex(const QString& text);
    // The host the logo service is asked for: the text after the last "@",
    // when it is a valid host name (an IDN in its ASCII form); else none.
    static std::optional<QString> logoHost(const QString& address);

    QString cacheDirectory() const { return m_cacheDirectory; }
    QString diskPath(const QString& address, int size) const;

private:
    void fetchImage(const QUrl& url, QObject* context, ImageCallback done);
    void remember(const QString& key, const QImage& image, const QString& address, int size, bool save);

    const platform::DefaultsStore& m_defaults;
    QString m_cacheDirectory;
    QCache<QString, QImage> m_cache;
    QNetworkAccessManager* m_network;
    QSslConfiguration m_ssl = QSslConfiguration::defaultConfiguration();
};

} // namespace tarno::mail
