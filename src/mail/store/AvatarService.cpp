/*
 * Finds a picture for a mail address by trying sources in turn: memory, disk, Gravatar, the
 * domain's logo, and last a generated identicon. fetchAvatar chains these as callbacks, each
 * starting the next only when it has no image. File access and identicon painting in that chain
 * run on the thread pool, while the memory cache and the network replies are handled on the
 * service's own thread. Images found on the way pass through remember, which fills the memory
 * cache and writes a file unless the image came from one.
 */
#include "mail/store/AvatarService.h"

#include "mail/store/MailSettings.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/GuardedCallback.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent>

namespace tarno::mail {

namespace {

// A file that cannot be decoded counts as missing, so fetchAvatar goes on to the network instead
// of failing. Uses no service state and can therefore run on the pool.
std::optional<QImage> readImage(const QString& path)
{
    if (!QFile::exists(path))
        return std::nullopt;
    QImage image(path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

void writePng(const QImage& image, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return;
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file
    // intact and a reader never meets half a picture. Failures are silent; the picture is simply
    // not kept on disk.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return;
    file.commit();
}

// Runs work on the pool and hands its result to then on the GUI thread,
// unless the service is gone by then.
template <class T>
void offThread(QObject* owner, std::function<T()> work, std::function<void(T)> then)
{
    // As a child of owner the watcher dies with it, and then is not called. The work itself may
    // still be running at that point, so it must not touch the owner.
    auto* watcher = new QFutureWatcher<T>(owner);
    // Connected before setFuture, so that work which ends at once is not missed.
    QObject::connect(watcher, &QFutureWatcher<T>::finished, owner, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// Other white space, such as line feeds, stays in place.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

AvatarService::AvatarService(const platform::DefaultsStore& defaults, const QString& cacheDirectory, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_cacheDirectory(cacheDirectory),
      m_cache(memoryCacheEntries),
      m_network(new QNetworkAccessManager(this))
{
    // QSaveFile creates no folders, so without this the writes would be dropped silently.
    QDir().mkpath(m_cacheDirectory);
}

AvatarService::AvatarService(const platform::DefaultsStore& defaults, QObject* parent)
    : AvatarService(defaults, platform::AppPaths::cacheDir() + QStringLiteral("/EmailAvatars"), parent)
{
}

AvatarService::~AvatarService() = default;

AvatarService& AvatarService::shared()
{
    // Created on the first call, whose thread becomes the one the service lives on, and never
    // deleted, so it does not take part in static destruction.
    static auto* service = new AvatarService(platform::DefaultsStore::standard());
    return *service;
}

void AvatarService::setSslConfiguration(const QSslConfiguration& configuration)
{
    // Copied into each request as it is made, so requests already under way keep the earlier
    // configuration.
    m_ssl = configuration;
}

QString AvatarService::md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString AvatarService::diskPath(const QString& address, int size) const
{
    // Hashing turns any address, even one with slashes, into a plain file name. The size is part
    // of it, so pictures of 40 and 80 pixels do not overwrite each other. The address is hashed as
    // given: a different letter case means a different file.
    return m_cacheDirectory + u'/' + md5Hex(address) + u'-' + QString::number(size) + QStringLiteral(".png");
}

std::optional<QImage> AvatarService::loadFromDisk(const QString& address, int size) const
{
    return readImage(diskPath(address, size));
}

void AvatarService::saveToDisk(const QImage& image, const QString& address, int size) const
{
    writePng(image, diskPath(address, size));
}

std::optional<QString> AvatarService::logoHost(const QString& address)
{
    // Without an "@" the whole text is taken as the domain.
    const QString domain = address.section(u'@', -1);
    if (domain.isEmpty())
        return std::nullopt;
    // Labels joined by single dots: "a..b", "host/x" and "host:80" do not match. This matters
    // because the host is appended to the logo service's address.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    if (hostName.match(domain).hasMatch())
        return domain;
    // An internationalised name goes out in its ASCII form; anything else
    // (slashes, dots alone, queries) is no host.
    const QString ace = QString::fromLatin1(QUrl::toAce(domain));
    // toAce gives an empty string for a name it cannot convert; what it does return must pass the
    // same pattern.
    if (!ace.isEmpty() && hostName.match(ace).hasMatch())
        return ace;
    return std::nullopt;
}

QImage AvatarService::generateIdenticon(const QString& address, int size)
{
    // These are the character codes of the 32 hex digits, not the raw hash bytes, so each colour
    // channel is 48 to 57 or 97 to 102. The highest index used below is 14.
    const QByteArray bytes = md5Hex(address).toLatin1();
    auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(byte(0), byte(1), byte(2)));
    // At size 42 a cell is 8 pixels and the grid covers 40; the 2 left over at the top and right
    // keep the background colour. Below size 5 there is no grid at all.
    const int cell = size / 5;
    if (cell == 0)
        return image;
    QPainter painter(&image);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (byte(3 * r + c) % 2 != 0)
                continue;
            // Rows count from the bottom edge; QImage's origin is its top left.
            const int top = size - (r + 1) * cell;
            painter.fillRect(c * cell, top, cell, cell, Qt::white);
            // Column 0 is mirrored to 4 and 1 to 3, while column 2 falls on itself, so three
            // columns of data give a symmetric picture.
            painter.fillRect((4 - c) * cell, top, cell, cell, Qt::white);
        }
    }
    return image;
}

void AvatarService::fetchImage(const QUrl& url, QObject* context, ImageCallback done)
{
    auto deliver = platform::guarded<std::optional<QImage>>(context, std::move(done));
    if (!url.isValid()) {
        deliver(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(m_ssl);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, deliver] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A request that never got an HTTP answer has no status attribute, which reads as 0 and
        // ends here as well.
        if (status != 200) {
            deliver(std::nullopt);
            return;
        }
        const QImage image = QImage::fromData(reply->readAll());
        // A 200 answer whose body is not a readable image counts as no image, so the caller can
        // try its next source.
        deliver(image.isNull() ? std::nullopt : std::optional<QImage>(image));
    });
}

void AvatarService::fetchGravatar(const QString& address, int size, QObject* context, ImageCallback done)
{
    // Gravatar hashes the trimmed, lower-case address, so the hash differs from the one in
    // diskPath whenever the address has capitals or outer blanks.
    const QString hash = md5Hex(trimSpacesAndTabs(address.toLower()));
    // "d=404" asks for an error instead of a stock picture when the address is unknown;
    // fetchAvatar depends on that to move on to the logo.
    const QUrl url(mailSettings::gravatarBaseURL.read(m_defaults) + QStringLiteral("/avatar/") + hash +
                   QStringLiteral("?s=") + QString::number(size) + QStringLiteral("&d=404"));
    fetchImage(url, context, std::move(done));
}

void AvatarService::fetchDomainLogo(const QString& address, QObject* context, ImageCallback done)
{
    const std::optional<QString> host = logoHost(address);
    if (!host) {
        platform::guarded<std::optional<QImage>>(context, std::move(done))(std::nullopt);
        return;
    }
    fetchImage(QUrl(mailSettings::logoBaseURL.read(m_defaults) + u'/' + *host), context, std::move(done));
}

void AvatarService::remember(const QString& key, const QImage& image, const QString& address, int size, bool save)
{
    // QCache takes ownership of the copy. Each entry has the default cost of 1, so the limit
    // counts images, not bytes, and the least recently used go first.
    m_cache.insert(key, new QImage(image));
    if (save) {
        // The path is worked out here so that the job holds only values and can finish after the
        // service is gone.
        const QString path = diskPath(address, size);
        // Not awaited.
        (void)QtConcurrent::run([image, path] { writePng(image, path); });
    }
}

void AvatarService::fetchAvatar(const QString& address, int size, QObject* context, ImageCallback done)
{
    auto deliver = platform::guarded<std::optional<QImage>>(context, std::move(done));
    const QString key = address + u'-' + QString::number(size);
    // The pointer belongs to the cache and a later insert may delete it, so the image is copied
    // out right away.
    if (const QImage* hit = m_cache.object(key)) {
        deliver(*hit);
        return;
    }
    const QString path = diskPath(address, size);
    // The steps are defined in reverse order of use, because each lambda captures the one it falls
    // back to.
    auto identicon = [this, key, address, size, deliver] {
        offThread<QImage>(
            this, [address, size] { return generateIdenticon(address, size); },
            [this, key, address, size, deliver](QImage image) {
                remember(key, image, address, size, true);
                deliver(image);
            });
    };
    auto logo = [this, key, address, size, deliver, identicon] {
        // The inner steps use the service as context and only deliver is tied to the caller's, so
        // the image is still cached when the caller has gone.
        fetchDomainLogo(address, this, [this, key, address, size, deliver, identicon](std::optional<QImage> image) {
            if (!image) {
                identicon();
                return;
            }
            remember(key, *image, address, size, true);
            deliver(image);
        });
    };
    offThread<std::optional<QImage>>(
        this, [path] { return readImage(path); },
        [this, key, address, size, deliver, logo](std::optional<QImage> disk) {
            if (disk) {
                // Not saved again, since this image was just read from that very file.
                remember(key, *disk, address, size, false);
                deliver(disk);
                return;
            }
            fetchGravatar(address, size, this, [this, key, address, size, deliver, logo](std::optional<QImage> image) {
                if (!image) {
                    logo();
                    return;
                }
                remember(key, *image, address, size, true);
                deliver(image);
            });
        });
}

} // namespace tarno::mail
