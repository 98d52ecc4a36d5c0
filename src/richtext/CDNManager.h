#pragma once

#include "richtext/LocalWebResourceManager.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarno::richtext {

enum class KatexAsset
{
    styleSheet,
    renderer,
    autoRender,
};

// Where a page gets one asset from: exactly one of the two is set.
struct AssetSource
{
    std::optional<QString> inlineContent;
    std::optional<QString> cdnURL;
};

// Decides, asset by asset, whether a KaTeX page carries the library inline
// from the program's resources or loads it from public mirrors, and in which
// order the mirrors are tried.
class CDNManager final
{
public:
    static constexpr QStringView katexVersion = u"0.16.0";
    // The setting that replaces the built-in mirrors: base addresses in China
    // order, each followed directly by the file names.
    static constexpr QStringView mirrorsSettingKey = u"katexMirrorBaseURLs";

    explicit CDNManager(LocalWebResourceManager localResourceManager = LocalWebResourceManager());

    static CDNManager& shared();

    const LocalWebResourceManager& localResourceManager() const { return m_localResourceManager; }
    bool preferLocalResources() const { return m_preferLocalResources; }

    AssetSource katexCSS() const { return source(KatexAsset::styleSheet); }
    AssetSource katexJS() const { return source(KatexAsset::renderer); }
    AssetSource autoRenderJS() const { return source(KatexAsset::autoRender); }
    AssetSource source(KatexAsset asset) const;

    static QString preferredLanguageCode();
    static QString preferredLanguageCode(const QStringList& preferredLanguages);
    static bool isChineseLanguage();
    static bool isChineseLanguage(const QStringList& preferredLanguages);
    static bool isChinaRegion();
    // An empty code counts as "US".
    static bool isChinaRegion(const QString& regionCode);
    // The language test, then the region test.
    static bool usesChinaOrder();

    // The six mirrors (or the setting's) in China order.
    static QStringList mirrorBases();
    // The asset's addresses on every mirror, in China or international order.
    static QStringList mirrorList(KatexAsset asset, bool chinaOrder);
    static QString localPath(KatexAsset asset);
    static QString mirrorFileName(KatexAsset asset);
    // The Subresource Integrity value of the published file.
    static QString integrity(KatexAsset asset);
    // What a page with local copies is loaded against, so the inline style
    // sheet finds its fonts among the resources.
    static QUrl localBaseUrl();

private:
    LocalWebResourceManager m_localResourceManager;
    bool m_preferLocalResources = true;
};

} // namespace tarno::richtext
