#include "TestEnv.h"
#include "TestPrinters.h"
#include "preferences/BundleInfo.h"
#include "preferences/L10n.h"
#include "preferences/LocalizationManager.h"
#include "preferences/SupportedLanguage.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno::preferences;
using tarno::platform::DefaultsStore;

namespace {

const QStringList kLanguages{QStringLiteral("zh-Hans"), QStringLiteral("en"), QStringLiteral("ja"),
                             QStringLiteral("ko"), QStringLiteral("yue")};

TEST(L10nTables, EveryLanguageIsBuiltIntoTheLibrary)
{
    const QStringList dottedKeys{
        QStringLiteral("app.name"),
        QStringLiteral("show.app"),
        QStringLiteral("settings"),
        QStringLiteral("microphone.permission.required"),
        QStringLiteral("microphone.permission.description"),
        QStringLiteral("open.system.settings"),
        QStringLiteral("later"),
    };
    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/tarno/i18n/") + language + QStringLiteral(".json")));
        const L10n l10n(language);
        for (const QString& key : dottedKeys)
            EXPECT_TRUE(l10n.contains(key)) << key.toStdString();
        EXPECT_EQ(l10n.text(u"app.name"), u"tarno");
        EXPECT_EQ(l10n.text(u"show.app").count(u"%@"), 1);
    }
}

TEST(L10nTables, TextsFollowTheLanguage)
{
    struct Case
    {
        QString language;
        const char16_t* key;
        const char16_t* text;
    };
    const std::vector<Case> cases{
        {QStringLiteral("zh-Hans"), u"settings", u"设置"},
        {QStringLiteral("zh-Hans"), u"功能", u"功能"}, // the key is its own text
        {QStringLiteral("en"), u"功能", u"Features"},
        {QStringLiteral("en"), u"错误", u"Error"},
        {QStringLiteral("ja"), u"选择视频文件", u"動画ファイルを選択"},
        {QStringLiteral("ko"), u"确定", u"확인"},
        {QStringLiteral("yue"), u"错误", u"錯誤"},
        {QStringLiteral("yue"), u"功能", u"功能"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        EXPECT_EQ(L10n(c.language).text(c.key), QString::fromUtf16(c.text));
    }
}

// The keys the program looks up, read from its sources: every call of
// localized(), localizedFormat() or tr() with a literal key (adjacent
// literals joined).
QMap<QString, QString> keysLookedUp()
{
    static const QRegularExpression call(
        QStringLiteral(R"re(\b(?:localized|localizedFormat|tr)\(\s*((?:u"(?:[^"\\]|\\.)*"\s*)+)[,)])re"));
    static const QRegularExpression literal(QStringLiteral(R"re(u"((?:[^"\\]|\\.)*)")re"));
    QMap<QString, QString> keys;
    QDirIterator it(tarno::test::TestEnv::sourceDir() + QStringLiteral("/src"),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto calls = call.globalMatch(text); calls.hasNext();) {
            const QString literals = calls.next().captured(1);
            QString key;
            for (auto parts = literal.globalMatch(literals); parts.hasNext();)
                key += parts.next().captured(1);
            key.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                .replace(QStringLiteral("\\\""), QStringLiteral("\""))
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            keys.insert(key, path.section(u'/', -3));
        }
    }
    return keys;
}

// The tables other than Chinese hold every key the screens look up; the
// Chinese table needs the dotted ones (a Chinese key is its own text).
TEST(L10nTables, EveryKeyLookedUpHasATextInEveryLanguage)
{
    const QMap<QString, QString> keys = keysLookedUp();
    ASSERT_GT(keys.size(), 100) << "the sources were read";
    static const QRegularExpression dotted(QStringLiteral(R"re(^[a-z0-9]+(\.[a-z0-9_]+)*$)re"));
    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        const L10n l10n(language);
        QStringList missing;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            if (!l10n.contains(it.key()) && (language != u"zh-Hans" || dotted.match(it.key()).hasMatch()))
                missing << u'"' + it.key() + QStringLiteral("\" (") + it.value() + u')';
        EXPECT_TRUE(missing.isEmpty()) << missing.size() << " missing:\n"
                                       << missing.join(u'\n').toStdString();
    }
}

TEST(L10nLookup, MissingKeysShowThemselvesExceptShowApp)
{
    const L10n en(QStringLiteral("en"));
    EXPECT_EQ(en.text(u"no.such.test.key"), u"no.such.test.key");
    EXPECT_EQ(en.text(u"没有这个键"), u"没有这个键");

    const L10n empty(QStringLiteral("en"), {});
    EXPECT_EQ(empty.text(u"show.app"), u"显示 %@");
    EXPECT_EQ(empty.text(u"app.name"), u"app.name");
    EXPECT_EQ(L10n(QStringLiteral("fr")).text(u"settings"), u"settings");
}

TEST(L10nLookup, FormatFillsPlaceholdersInOrder)
{
    struct Case
    {
        const char16_t* format;
        QList<FormatArg> args;
        const char16_t* expected;
    };
    const std::vector<Case> cases{
        {u"显示 %@", {u"tarno"}, u"显示 tarno"},
        {u"%lld 个文件，共 %@", {3, u"12 MB"}, u"3 个文件，共 12 MB"},
        {u"%lld / %lld", {qint64(-7), 9'000'000'000LL}, u"-7 / 9000000000"},
        {u"100%% %@", {u"done"}, u"100% done"},
        {u"%@ and %@", {u"%@", u"x"}, u"%@ and x"}, // inserted text is not scanned again
        {u"%@ and %@", {u"only"}, u"only and %@"},
        {u"%d %s %", {u"x"}, u"%d %s %"},
        {u"no placeholders", {u"unused"}, u"no placeholders"},
    };
    for (const Case& c : cases) {
        const QString format = QString::fromUtf16(c.format);
        SCOPED_TRACE(format.toStdString());
        EXPECT_EQ(formatted(format, c.args), QString::fromUtf16(c.expected));
    }
    EXPECT_EQ(formatted(L10n(QStringLiteral("ja")).text(u"show.app"), {u"tarno"}), u"tarno を表示");
}

TEST(L10nLaunch, LanguageComesFromAppleLanguagesThenTheSystem)
{
    QTemporaryDir dir;
    DefaultsStore store(dir.filePath(QStringLiteral("d.json")));
    const QString key = QStringLiteral("AppleLanguages");
    struct Case
    {
        std::optional<QStringList> stored;
        QStringList system;
        const char16_t* expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, {}, u"zh-Hans"},
        {std::nullopt, {QStringLiteral("C")}, u"zh-Hans"},
        {std::nullopt, {QStringLiteral("fr-FR"), QStringLiteral("ja-JP")}, u"ja"},
        {std::nullopt, {QStringLiteral("en_US")}, u"en"},
        {std::nullopt, {QStringLiteral("zh-Hans-CN")}, u"zh-Hans"},
        {std::nullopt, {QStringLiteral("ko")}, u"ko"},
        {std::nullopt, {QStringLiteral("yue-Hant-HK")}, u"yue"},
        {QStringList{QStringLiteral("yue")}, {QStringLiteral("en-US")}, u"yue"},
        {QStringList{QStringLiteral("fr"), QStringLiteral("en")}, {QStringLiteral("ko-KR")}, u"ko"},
        {QStringList{}, {QStringLiteral("en-GB")}, u"en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.expected).toStdString());
        if (c.stored)
            store.setStringList(key, *c.stored);
        else
            store.remove(key);
        EXPECT_EQ(L10n::launchLanguage(store, c.system), QString::fromUtf16(c.expected));
    }
    store.setString(key, QStringLiteral("en"));
    EXPECT_EQ(L10n::launchLanguage(store, {}), u"zh-Hans") << "a string is not a language list";
}

class LocalizationManagerTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("defaults.json")); }
};

TEST_F(LocalizationManagerTest, FirstUseWritesTheSettingsLanguage)
{
    {
        DefaultsStore store(path());
        UserPreferences preferences(store, QString());
        const LocalizationManager manager(preferences);
        EXPECT_EQ(manager.currentLanguage(), u"zh-Hans");
        EXPECT_EQ(store.stringListValue(QStringLiteral("AppleLanguages")),
                  QStringList{QStringLiteral("zh-Hans")});
        EXPECT_FALSE(store.contains(QStringLiteral("defaultLanguage")))
            << "creation only applies the language";
        // Written to disk at once, not on the next turn of the event loop.
        const DefaultsStore disk(path());
        EXPECT_EQ(disk.stringListValue(QStringLiteral("AppleLanguages")),
                  QStringList{QStringLiteral("zh-Hans")});
    }
    {
        DefaultsStore store(path());
        store.setString(QStringLiteral("defaultLanguage"), QStringLiteral("ko"));
        store.setStringList(QStringLiteral("AppleLanguages"), {QStringLiteral("ja")});
        UserPreferences preferences(store, QString());
        const LocalizationManager manager(preferences);
        EXPECT_EQ(manager.currentLanguage(), u"ko");
        EXPECT_EQ(store.stringListValue(QStringLiteral("AppleLanguages")), QStringList{QStringLiteral("ko")});
    }
}

TEST_F(LocalizationManagerTest, ChoosingALanguageStoresBothKeysForTheNextStart)
{
    DefaultsStore store(path());
    UserPreferences preferences(store, QString());
    LocalizationManager manager(preferences);
    QSignalSpy languageChanged(&manager, &LocalizationManager::currentLanguageChanged);
    QSignalSpy settingChanged(&preferences, &UserPreferences::settingChanged);

    manager.setCurrentLanguage(QStringLiteral("en"));
    EXPECT_EQ(manager.currentLanguage(), u"en");
    EXPECT_EQ(languageChanged.count(), 1);
    EXPECT_EQ(preferences.defaultLanguage(), u"en");
    ASSERT_EQ(settingChanged.count(), 1);
    EXPECT_EQ(settingChanged.at(0).at(0).toString(), u"defaultLanguage");

    const DefaultsStore disk(path());
    EXPECT_EQ(disk.stringValue(QStringLiteral("defaultLanguage")), u"en");
    EXPECT_EQ(disk.stringListValue(QStringLiteral("AppleLanguages")), QStringList{QStringLiteral("en")});
    const L10n nextStart(L10n::launchLanguage(disk, {QStringLiteral("ja-JP")}));
    EXPECT_EQ(nextStart.language(), u"en");
    EXPECT_EQ(nextStart.text(u"settings"), u"Settings");
}

// The only test here that touches the process-wide tables and instances.
TEST(LocalizationProcess, RunningProcessKeepsItsLanguage)
{
    QTemporaryDir dir;
    DefaultsStore launchStore(dir.filePath(QStringLiteral("a.json")));
    launchStore.setStringList(QStringLiteral("AppleLanguages"), {QStringLiteral("ko")});
    EXPECT_EQ(LocalizationManager::applyLaunchLanguage(launchStore), u"ko");
    EXPECT_EQ(localized(u"settings"), u"설정");
    EXPECT_EQ(tr(u"错误"), u"오류");
    EXPECT_EQ(localizedFormat(u"show.app", {u"tarno"}), u"tarno 보기");

    DefaultsStore other(dir.filePath(QStringLiteral("b.json")));
    other.setStringList(QStringLiteral("AppleLanguages"), {QStringLiteral("en")});
    EXPECT_EQ(LocalizationManager::applyLaunchLanguage(other), u"ko") << "fixed once per process";

    DefaultsStore& standard = DefaultsStore::standard();
    LocalizationManager& manager = LocalizationManager::shared();
    EXPECT_EQ(&manager, &LocalizationManager::shared());
    EXPECT_EQ(standard.stringListValue(QStringLiteral("AppleLanguages")),
              QStringList{QStringLiteral("zh-Hans")});
    manager.setCurrentLanguage(QStringLiteral("en"));
    EXPECT_EQ(UserPreferences::shared().defaultLanguage(), u"en");

    EXPECT_EQ(localized(u"settings"), u"설정") << "texts switch at the next start only";
    EXPECT_EQ(L10n::current().language(), u"ko");
    const DefaultsStore nextStart(DefaultsStore::standardFilePath());
    EXPECT_EQ(L10n(L10n::launchLanguage(nextStart, {})).text(u"settings"), u"Settings");
}

TEST(BundleInformation, ValuesAndFallbacks)
{
    const QVariantMap main = mainBundleInfo();
    EXPECT_EQ(appVersionString(main), QStringLiteral(TARNO_VERSION));
    EXPECT_FALSE(appBuildNumber(main).isEmpty());
    EXPECT_NE(appBuildNumber(main), u"未知构建");
    EXPECT_EQ(appDisplayName(main), u"tarno");

    const L10n en(QStringLiteral("en"), {{QStringLiteral("app.name"), QStringLiteral("Localised")}});
    const QVariantMap none;
    EXPECT_EQ(appVersionString(none), u"未知版本");
    EXPECT_EQ(appBuildNumber(none), u"未知构建");
    EXPECT_EQ(appDisplayName(none, &en), u"Localised");

    const QVariantMap wrongTypes{{QStringLiteral("CFBundleShortVersionString"), 2},
                                 {QStringLiteral("CFBundleVersion"), QStringList{QStringLiteral("7")}},
                                 {QStringLiteral("CFBundleDisplayName"), 1},
                                 {QStringLiteral("CFBundleName"), QStringLiteral("Bundle")}};
    EXPECT_EQ(appVersionString(wrongTypes), u"未知版本");
    EXPECT_EQ(appBuildNumber(wrongTypes), u"未知构建");
    EXPECT_EQ(appDisplayName(wrongTypes, &en), u"Bundle");

    const QVariantMap display{{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Shown")},
                              {QStringLiteral("CFBundleName"), QStringLiteral("Bundle")}};
    EXPECT_EQ(appDisplayName(display, &en), u"Shown");
}

TEST(SupportedLanguages, CodesAndNames)
{
    QStringList codes;
    for (const SupportedLanguage language : allSupportedLanguages) {
        codes.append(rawValue(language).toString());
        EXPECT_EQ(supportedLanguageFromRaw(rawValue(language)), language);
    }
    EXPECT_EQ(codes, kLanguages);
    EXPECT_EQ(displayName(SupportedLanguage::cantonese), u"粵語");
    EXPECT_EQ(displayName(SupportedLanguage::korean), u"한국어");
    EXPECT_EQ(supportedLanguageFromRaw(u"zh"), std::nullopt);
    EXPECT_EQ(supportedLanguageFromRaw(u"EN"), std::nullopt);
}

} // namespace

TEST(QtTexts, StandardButtonsFollowTheInterfaceLanguage)
{
    const auto closeText = [] { return QCoreApplication::translate("QPlatformTheme", "Close"); };
    EXPECT_FALSE(LocalizationManager::installQtTranslations(QStringLiteral("en")));
    EXPECT_FALSE(LocalizationManager::installQtTranslations(QStringLiteral("xx")));
    EXPECT_EQ(closeText(), u"Close");
    ASSERT_TRUE(LocalizationManager::installQtTranslations(QStringLiteral("zh-Hans")))
        << "Qt's Chinese texts are installed with the program's packages";
    EXPECT_EQ(closeText(), u"关闭");
}
