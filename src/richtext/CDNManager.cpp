/*
 * Decides where a KaTeX page gets each asset. source() first tries the copy in the program's
 * resources and otherwise takes the first address from mirrorList(), in the order usesChinaOrder()
 * picks. mirrorList() starts from mirrorBases(), which prefers the configured mirrors to the
 * built-in ones, then orders them and appends the file name. Language, region and setting are
 * asked for on each call and nothing is cached here.
 */
#include "richtext/CDNManager.h"

#include "platform/DefaultsStore.h"

#include <QLocale>

#include <algorithm>

namespace tarno::richtext {
namespace {

// Mirrors 1 to 6 in China order; all serve the published npm files.
const QStringList& builtInMirrors()
{
    // Position matters, because mirrorList() derives the international order from it.
    static const QStringList mirrors{
        QStringLiteral("https://cdn.bootcdn.net/ajax/libs/KaTeX/0.16.0/"),
        QStringLiteral("https://cdn.staticfile.org/KaTeX/0.16.0/"),
        QStringLiteral("https://npm.elemecdn.com/katex@0.16.0/dist/"),
        QStringLiteral("https://unpkg.com/katex@0.16.0/dist/"),
        QStringLiteral("https://cdn.jsdelivr.net/npm/katex@0.16.0/dist/"),
        QStringLiteral("https://cdnjs.cloudflare.com/ajax/libs/KaTeX/0.16.0/"),
    };
    return mirrors;
}

// The closing slash is required because file names are appended directly: a base ending in "katex"
// would give "katexkatex.min.css".
bool isUsableMirror(const QString& base)
{
    const QUrl url(base);
    if (!url.isValid() || url.host().isEmpty() || !base.endsWith(u'/'))
        return false;
    if (url.scheme() == u"https")
        return true;
    // Plain HTTP only on this machine (tests serve the files there).
    return url.scheme() == u"http" && (url.host() == u"127.0.0.1" || url.host() == u"localhost");
}

} // namespace

CDNManager::CDNManager(LocalWebResourceManager localResourceManager)
    : m_localResourceManager(std::move(localResourceManager))
{
}

CDNManager& CDNManager::shared()
{
    static CDNManager manager;
    return manager;
}

AssetSource CDNManager::source(KatexAsset asset) const
{
    if (m_preferLocalResources) {
        // An asset that cannot be read locally falls through to the mirrors, each asset on its
        // own.
        if (auto content = m_localResourceManager.readLocalResource(localPath(asset)))
            return AssetSource{std::move(content), std::nullopt};
    }
    // first() needs a non-empty list, which mirrorBases() ensures by falling back to the built-in
    // addresses.
    return AssetSource{std::nullopt, mirrorList(asset, usesChinaOrder()).first()};
}

QString CDNManager::preferredLanguageCode()
{
    return preferredLanguageCode(QLocale::system().uiLanguages());
}

QString CDNManager::preferredLanguageCode(const QStringList& preferredLanguages)
{
    if (preferredLanguages.isEmpty())
        return QStringLiteral("en");
    // Keeps only the language part: "zh-Hans-CN" becomes "zh".
    return preferredLanguages.first().left(2);
}

bool CDNManager::isChineseLanguage()
{
    return preferredLanguageCode() == u"zh";
}

bool CDNManager::isChineseLanguage(const QStringList& preferredLanguages)
{
    return preferredLanguageCode(preferredLanguages) == u"zh";
}

bool CDNManager::isChinaRegion()
{
    const QLocale locale = QLocale::system();
    // An unknown territory becomes an empty code, which isChinaRegion() then treats as "US".
    const QString code = locale.territory() == QLocale::AnyTerritory
                             ? QString()
                             : QLocale::territoryToCode(locale.territory());
    return isChinaRegion(code);
}

bool CDNManager::isChinaRegion(const QString& regionCode)
{
    const QString code = regionCode.isEmpty() ? QStringLiteral("US") : regionCode;
    return code == u"CN" || code == u"HK" || code == u"TW" || code == u"MO";
}

bool CDNManager::usesChinaOrder()
{
    // Either test is enough: an English interface in region CN still gets China order.
    return isChineseLanguage() || isChinaRegion();
}

QStringList CDNManager::mirrorBases()
{
    const auto configured = platform::DefaultsStore::standard().stringListValue(mirrorsSettingKey.toString());
    if (configured) {
        // Unusable entries are dropped one by one; the built-in list returns only when none is
        // left.
        QStringList usable;
        for (const QString& base : *configured) {
            if (isUsableMirror(base))
                usable.append(base);
        }
        if (!usable.isEmpty())
            return usable;
    }
    return builtInMirrors();
}

QStringList CDNManager::mirrorList(KatexAsset asset, bool chinaOrder)
{
    QStringList bases = mirrorBases();
    if (!chinaOrder) {
        // International order: mirrors 5, 6, 4, 3, 2, 1.
        std::reverse(bases.begin(), bases.end());
        // Reversing six gives 6, 5, 4, 3, 2, 1, and the swap moves 5 to the front. A configured
        // list of six is swapped too; one of any other length is just reversed.
        if (bases.size() == 6)
            bases.swapItemsAt(0, 1);
    }
    QStringList list;
    for (const QString& base : bases)
        list.append(base + mirrorFileName(asset));
    return list;
}

QString CDNManager::localPath(KatexAsset asset)
{
    switch (asset) {
    case KatexAsset::styleSheet:
        return QStringLiteral("katex/katex.min.css");
    case KatexAsset::renderer:
        return QStringLiteral("katex/katex.min.js");
    case KatexAsset::autoRender:
        return QStringLiteral("katex/auto-render.min.js");
    }
    return {};
}

// Mirrors keep the auto-render script under contrib/, while localPath() has all three files in one
// folder.
QString CDNManager::mirrorFileName(KatexAsset asset)
{
    switch (asset) {
    case KatexAsset::styleSheet:
        return QStringLiteral("katex.min.css");
    case KatexAsset::renderer:
        return QStringLiteral("katex.min.js");
    case KatexAsset::autoRender:
        return QStringLiteral("contrib/auto-render.min.js");
    }
    return {};
}

// These hashes must change together with the KaTeX version in the mirror addresses, since a
// browser refuses a file whose hash differs.
QString CDNManager::integrity(KatexAsset asset)
{
    // sha384 of the files of the npm package katex@0.16.0.
    switch (asset) {
    case KatexAsset::styleSheet:
        return QStringLiteral("sha384-Xi8rHCmBmhbuyyhbI88391ZKP2dmfnOl4rT9ZfRI7mLTdk1wblIUnrIq35nqwEvC");
    case KatexAsset::renderer:
        return QStringLiteral("sha384-X/XCfMm41VSsqRNQgDerQczD69XqmjOOOwYQvr/uuC+j4OPoNhVgjdGFwhvN02Ja");
    case KatexAsset::autoRender:
        return QStringLiteral("sha384-+XBljXPPiv+OzfbB3cVmLHf4hdUFHlWNZN5spNQ7rmHTXpd7WvJum6fIACpNNfIR");
    }
    return {};
}

// The closing slash makes relative addresses resolve inside the folder; without it "katex" would
// be replaced as the last segment.
QUrl CDNManager::localBaseUrl()
{
    return QUrl(QStringLiteral("qrc:/WebLibs/katex/"));
}

} // namespace tarno::richtext
