/*
 * Checks where the KaTeX files come from and what the generated pages do with them. A file is
 * sought among the local resources first and inlined if found; otherwise the page gets a loader
 * that tries a list of mirrors. The page tests mix inlined() and remote() assets by hand and
 * compare fragments of the HTML, so the spacing and wording of the generated markup count. The
 * mirror list can be replaced through a shared settings store, so a test that writes there must
 * clear it again.
 */
#include "LogCapture.h"
#include "TestPrinters.h"
#include "platform/DefaultsStore.h"
#include "richtext/CDNManager.h"
#include "richtext/LatexPage.h"
#include "richtext/LocalWebResourceManager.h"
#include "richtext/RichTextPage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno::richtext;
using namespace Qt::StringLiterals;

namespace {

// Creates the missing parent folders first, since QFile does not. The assertion ends this helper
// alone, not the test that called it. The file is flushed and closed when f goes out of scope,
// before the manager reads it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class LocalResources : public ::testing::Test
{
protected:
    // Must stay above manager, which is initialised from root.path(): members are built in the
    // order of declaration. Each test gets its own folder, removed with the fixture.
    QTemporaryDir root;
    tarno::test::LogCapture log;
    LocalWebResourceManager manager{u"WebLibs"_s, root.path()};
};

TEST_F(LocalResources, NormalisesThePathAndReportsTheSize)
{
    // Seven characters but eight bytes, as é takes two in UTF-8. The logged size of 7 therefore
    // counts characters of the decoded text.
    writeFile(root.filePath(u"WebLibs/katex/katex.min.css"_s), "body{}é");
    // Slashes at either end and a leading library folder are dropped, so these four spellings name
    // one file and log the same short path.
    for (const QString& path : {u"katex/katex.min.css"_s, u"/katex/katex.min.css/"_s,
                                u"WebLibs/katex/katex.min.css"_s, u"//WebLibs/katex/katex.min.css"_s}) {
        // The log is compared as a whole, so lines of the previous spelling must go.
        log.clear();
        EXPECT_EQ(manager.readLocalResource(path), std::optional(u"body{}é"_s)) << path.toStdString();
        EXPECT_EQ(log.lines(), QStringList{u"✅ 成功读取本地资源: katex/katex.min.css (大小: 7 字符)"_s});
    }
}

TEST_F(LocalResources, LooksInTheLibraryFolderThenAtTheTop)
{
    // The two files differ in content, so the text returned tells which folder answered. The
    // search goes from the sub-folder to the library folder and then to the root.
    writeFile(root.filePath(u"WebLibs/katex.min.js"_s), "libs");
    writeFile(root.filePath(u"auto-render.min.js"_s), "top");
    // No sub-folder: the library folder itself.
    EXPECT_EQ(manager.readLocalResource(u"katex.min.js"_s), std::optional(u"libs"_s));
    // Missing in WebLibs/katex: the file of that name in WebLibs.
    EXPECT_EQ(manager.readLocalResource(u"katex/katex.min.js"_s), std::optional(u"libs"_s));
    // Only at the top of the resources.
    EXPECT_EQ(manager.readLocalResource(u"katex/auto-render.min.js"_s), std::optional(u"top"_s));
}

TEST_F(LocalResources, MissingAndUnreadableCopiesGiveNothing)
{
    EXPECT_EQ(manager.readLocalResource(u"/katex/none.css"_s), std::nullopt);
    EXPECT_EQ(log.lines(), QStringList{u"❌ 无法读取本地资源: katex/none.css — 未在 Bundle 中找到匹配文件"_s});

    log.clear();
    const QString bad = root.filePath(u"WebLibs/katex/bad.js"_s);
    // The bytes FF and FE never occur in UTF-8. The file is therefore found but cannot be decoded,
    // which logs another message than a missing file and adds the full path.
    writeFile(bad, QByteArray("ok \xff\xfe not utf-8"));
    EXPECT_EQ(manager.readLocalResource(u"katex/bad.js"_s), std::nullopt);
    EXPECT_EQ(log.lines(), QStringList{u"❌ 本地资源存在但读取失败(编码/权限): katex/bad.js → "_s + bad});
}

TEST(CDNManager, LanguageAndRegionTests)
{
    // No language at all falls back to English, and a code shorter than two letters is returned
    // whole.
    EXPECT_EQ(CDNManager::preferredLanguageCode({}), u"en"_s);
    EXPECT_EQ(CDNManager::preferredLanguageCode({u"z"_s}), u"z"_s);
    for (const QString& lang : {u"zh-Hans"_s, u"zh-Hant-TW"_s, u"zh-HK"_s, u"zh"_s})
        EXPECT_TRUE(CDNManager::isChineseLanguage({lang, u"en"_s})) << lang.toStdString();
    // The first language alone decides; Chinese in second place does not count.
    EXPECT_FALSE(CDNManager::isChineseLanguage({u"en-GB"_s, u"zh-Hans"_s}));
    for (const QString& region : {u"CN"_s, u"HK"_s, u"TW"_s, u"MO"_s})
        EXPECT_TRUE(CDNManager::isChinaRegion(region));
    EXPECT_FALSE(CDNManager::isChinaRegion(u"JP"_s));
    EXPECT_FALSE(CDNManager::isChinaRegion(QString())); // counts as US
}

TEST(CDNManager, MirrorOrders)
{
    const QStringList china = CDNManager::mirrorList(KatexAsset::autoRender, true);
    const QStringList world = CDNManager::mirrorList(KatexAsset::autoRender, false);
    // These must be assertions, as the loop below indexes six entries of both lists.
    ASSERT_EQ(china.size(), 6);
    ASSERT_EQ(world.size(), 6);
    // Position i of the world list holds this index of the China list: the last two mirrors lead
    // in their own order, then the other four follow backwards, 3 to 0.
    const QList<int> worldOrder{4, 5, 3, 2, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(china[i].startsWith(u"https://"));
        EXPECT_TRUE(china[i].endsWith(u"/contrib/auto-render.min.js"));
        EXPECT_EQ(world[i], china[worldOrder[i]]);
    }
}

TEST(CDNManager, WithoutLocalCopiesGivesTheFirstMirrorOfTheOrder)
{
    QTemporaryDir empty;
    tarno::test::LogCapture log;
    const CDNManager cdn{LocalWebResourceManager(u"WebLibs"_s, empty.path())};
    const AssetSource css = cdn.katexCSS();
    EXPECT_FALSE(css.inlineContent);
    ASSERT_TRUE(css.cdnURL);
    // usesChinaOrder() takes no argument and may answer differently from one machine to the next,
    // so the expected mirror is computed, not written down.
    EXPECT_EQ(*css.cdnURL,
              CDNManager::mirrorList(KatexAsset::styleSheet, CDNManager::usesChinaOrder()).first());
    EXPECT_TRUE(log.contains(u"❌ 无法读取本地资源: katex/katex.min.css — 未在 Bundle 中找到匹配文件"_s));
}

TEST(CDNManager, MirrorsCanBeReplacedBySetting)
{
    auto& store = tarno::platform::DefaultsStore::standard();
    store.setStringList(CDNManager::mirrorsSettingKey.toString(),
                        {u"http://127.0.0.1:9/a/"_s, u"ftp://example.com/"_s, u"http://example.com/plain/"_s,
                         u"https://mirror.example/k/"_s, u"https://no-slash.example/k"_s});
    EXPECT_EQ(CDNManager::mirrorBases(),
              (QStringList{u"http://127.0.0.1:9/a/"_s, u"https://mirror.example/k/"_s}));
    // With two mirrors the world order is the reverse of the setting, and the file name is
    // appended directly to the base.
    EXPECT_EQ(
        CDNManager::mirrorList(KatexAsset::renderer, false),
        (QStringList{u"https://mirror.example/k/katex.min.js"_s, u"http://127.0.0.1:9/a/katex.min.js"_s}));
    // The store is shared by the process; without this, later tests would see the replaced
    // mirrors. The six built-in ones return once the key is gone.
    store.remove(CDNManager::mirrorsSettingKey.toString());
    EXPECT_EQ(CDNManager::mirrorBases().size(), 6);
}

TEST(CDNManager, ShipsTheLibraryAmongTheResources)
{
    tarno::test::LogCapture log;
    const CDNManager& cdn = CDNManager::shared();
    // An asset carries either its text or an address: with the library built into the resources,
    // no address may be set.
    for (const AssetSource& source : {cdn.katexCSS(), cdn.katexJS(), cdn.autoRenderJS()}) {
        ASSERT_TRUE(source.inlineContent);
        EXPECT_FALSE(source.cdnURL);
    }
    EXPECT_TRUE(cdn.katexJS().inlineContent->contains(u"0.16.0"));
    // The style sheet refers to its fonts by file, so inlining the sheet is not enough and the
    // fonts must be resources as well.
    EXPECT_TRUE(QFile::exists(u":/WebLibs/katex/fonts/KaTeX_Main-Regular.woff2"_s));
}

AssetSource inlined(const char* content)
{
    return AssetSource{QString::fromUtf8(content), std::nullopt};
}

// The pages take their addresses from CDNManager::mirrorList(), as the expectations below show, so
// what matters here is the absent inlineContent.
AssetSource remote()
{
    return AssetSource{std::nullopt, u"https://unused.example/"_s};
}

TEST(LatexPage, AllInlineNeedsNoLoader)
{
    const KatexAssets assets{inlined("/*css*/"), inlined("/*js*/"), inlined("/*auto*/"), false};
    const QString page = LatexPage::buildHTML(u"a<b & c>d"_s, false, false, assets);
    EXPECT_TRUE(
        page.startsWith(u"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                        u"<style>/*css*/</style>\n<script>/*js*/</script>\n<script>/*auto*/</script>\n"));
    // Looks for the assignment, with its equals sign, as it is the loader that must be absent and
    // not every mention of the name.
    EXPECT_FALSE(page.contains(u"__loadKatexPromise ="));
    EXPECT_FALSE(page.contains(u"https://"));
    // The formula is escaped for HTML, so "a<b" reaches the page as text. With both flags false it
    // stands between double dollars on lines of their own.
    EXPECT_TRUE(page.contains(u"<div id=\"content\">$$\na&lt;b &amp; c&gt;d\n$$</div>"));
    EXPECT_FALSE(page.contains(u"a<b"));
    EXPECT_TRUE(page.contains(u"background-color: #ffffff; color: #000000; font-size: 1.2em;"));
    EXPECT_TRUE(page.contains(u"throwOnError: true"));
    EXPECT_TRUE(page.contains(u"window.webkit.messageHandlers.renderComplete.postMessage("));
}

TEST(LatexPage, OnlyTheMissingStyleSheetIsLoaded)
{
    // The last field picks the mirror order: true here matches mirrorList(..., true) below.
    const KatexAssets assets{remote(), inlined("/*js*/"), inlined("/*auto*/"), true};
    const QString page = LatexPage::buildHTML(u"x"_s, true, true, assets);
    EXPECT_TRUE(page.contains(u"<script>/*js*/</script>"));
    EXPECT_FALSE(page.contains(u"/*css*/"));
    // With both scripts inline the chain ends after the style sheet. The catch turns a failed load
    // into a settled promise, so code waiting for it still goes on.
    EXPECT_TRUE(page.contains(u"window.__loadKatexPromise = loadCSS(0).catch(function () {});"));
    const QStringList china = CDNManager::mirrorList(KatexAsset::styleSheet, true);
    EXPECT_TRUE(page.contains(u"var cssList = [\""_s + china.join(u"\", \""_s) + u"\"];"_s));
    EXPECT_TRUE(page.contains(u"var jsList = [];"));
    EXPECT_TRUE(page.contains(CDNManager::integrity(KatexAsset::styleSheet)));
    EXPECT_TRUE(page.contains(u"<div id=\"content\">$x$</div>"));
    EXPECT_TRUE(page.contains(u"background-color: transparent; color: #ffffff; font-size: 1.1em;"));
}

TEST(LatexPage, NoLocalCopiesLoadsAllThreeInOrder)
{
    const KatexAssets assets{remote(), remote(), remote(), false};
    const QString page = LatexPage::buildHTML(u"x"_s, false, false, assets);
    // The order matters: the auto-render extension calls the renderer, so it is loaded after it.
    // Each step starts when the one before has resolved.
    EXPECT_TRUE(page.contains(u"loadCSS(0).then(function () { return loadScripts(jsList, jsIntegrity, 0); })"
                              u".then(function () { return loadScripts(autoList, autoIntegrity, 0); })"
                              u".catch(function () {})"));
    const QStringList world = CDNManager::mirrorList(KatexAsset::renderer, false);
    EXPECT_TRUE(page.contains(u"var jsList = [\""_s + world.join(u"\", \""_s) + u"\"];"_s));
    // The loader sets the integrity before the address, so no file runs unchecked.
    EXPECT_LT(page.indexOf(u"script.integrity = integrity;"), page.indexOf(u"script.src = list[i];"));
    // Browsers check the integrity of a file from another origin only if it was fetched with CORS,
    // which this attribute asks for.
    EXPECT_TRUE(page.contains(u"script.crossOrigin = 'anonymous';"));
}

TEST(RichTextPage, EscapesTextAndKeepsMarkers)
{
    const QString text = u"<b>&\"' **bold** $x<1$ [a\"b](https://x.example/?q=\"1\"&r=<2>)"_s;
    const qsizetype bold = text.indexOf(u"**bold**");
    const qsizetype formula = text.indexOf(u"$x<1$");
    const qsizetype link = text.indexOf(u"[a");
    // Ranges are half open: "**bold**" is 8 characters long and "$x<1$" is 5. The link comes first
    // in the list although it is last in the text. Of the three, only the link changes the output;
    // bold and formula keep their markers as typed.
    const QList<InlineFormatSegment> segments{
        {InlineFormatType::link(u"a\"b"_s, u"https://x.example/?q=\"1\"&r=<2>"_s),
         u"a\"b"_s,
         {link, text.size()}},
        {InlineFormatType::bold(), u"bold"_s, {bold, bold + 8}},
        {InlineFormatType::inlineLatex(), u"x<1"_s, {formula, formula + 5}},
    };
    const KatexAssets assets{inlined("C"), inlined("J"), inlined("A"), false};
    // The quotes in the font name are dropped, as they would end the quoted CSS name early. The
    // colour 1d, 1d, 1f becomes 29, 29, 31.
    const QString page = RichTextPage::buildHTML(
        text, segments, false, {u"Noto \"Sans\" CJK SC"_s, 14, QColor(0x1d, 0x1d, 0x1f)}, assets);
    EXPECT_TRUE(
        page.contains(u"<div id=\"content\">&lt;b&gt;&amp;&quot;&#39; **bold** $x&lt;1$ "
                      u"<a href=\"https://x.example/?q=&quot;1&quot;&amp;r=&lt;2&gt;\" target=\"_blank\" "
                      u"rel=\"noopener noreferrer\">a&quot;b</a></div>"));
    // Unlike the formula page, this one sets the promise even when all three assets are inline.
    EXPECT_TRUE(page.contains(u"window.__loadKatexPromise = loadCSS(0).catch(function () {});"));
    // One bad formula is shown in the error colour and leaves the rest of the paragraph rendered.
    EXPECT_TRUE(page.contains(u"throwOnError: false,\n      errorColor: '#cc0000'"));
    // The host's text, over the host's background.
    EXPECT_TRUE(page.contains(u"background-color: transparent; color: rgba(29, 29, 31, 1); font-size: 14px;"));
    EXPECT_TRUE(page.contains(u"font-family: \"Noto Sans CJK SC\", sans-serif;"));
}

TEST(RichTextPage, DisplayFormulasAreFoundInAnyText)
{
    struct Case
    {
        QString text;
        bool display;
    };
    // A display formula needs two pairs of dollars with something other than blanks between them.
    // Line breaks and surrounding text do not matter, while a lone "$$5" never closes.
    for (const Case& c : {Case{u"$$E=mc^2$$"_s, true}, Case{u"公式： $$ \\int_0^1 x\\,dx $$ 如上"_s, true},
                          Case{u"$$\nx^2\n$$"_s, true}, Case{u"$x^2$ and $y$"_s, false}, Case{u"$$ $$"_s, false},
                          Case{u"$$$$"_s, false}, Case{u"costs $$5"_s, false}, Case{u"plain"_s, false}}) {
        EXPECT_EQ(RichTextPage::hasDisplayFormula(c.text), c.display) << c.text.toStdString();
    }
}

TEST(RichTextPage, LoadsTheMissingExtensionEvenWithAnInlineRenderer)
{
    // The renderer is inline and the extension is not, so the chain goes from the style sheet
    // straight to autoList and leaves jsList out.
    const KatexAssets assets{inlined("C"), inlined("J"), remote(), false};
    const QString page = RichTextPage::buildHTML(u"$x^2$"_s, {}, true, {}, assets);
    EXPECT_TRUE(page.contains(u"loadCSS(0).then(function () { return loadScripts(autoList, autoIntegrity, "
                              u"0); }).catch(function () {})"));
    EXPECT_TRUE(page.contains(u"background-color: transparent; color: rgba(255, 255, 255, 1);"));
}

} // namespace
