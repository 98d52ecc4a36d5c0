#pragma once

#include "richtext/CDNManager.h"

#include <QString>

namespace tarno::richtext {

// The three KaTeX sources of one page build and the mirror order.
struct KatexAssets
{
    AssetSource styleSheet;
    AssetSource renderer;
    AssetSource autoRender;
    bool chinaOrder = false;

    // Reads the sources from CDNManager::shared().
    static KatexAssets current();

    bool allInline() const;
};

// The shared pieces of the KaTeX pages.
class KatexLoader final
{
public:
    // The head lines of the assets that came inline.
    static QString inlineAssets(const KatexAssets& assets);
    // The script that fetches the assets that did not come inline from the
    // mirror lists, each file checked against its pinned integrity, and keeps
    // the chain in window.__loadKatexPromise.
    static QString loaderScript(const KatexAssets& assets);
    // A JavaScript string literal.
    static QString jsString(const QString& s);
    // How a page posts its report back to the program.
    static QString postExpression(const QString& body);
};

} // namespace tarno::richtext
