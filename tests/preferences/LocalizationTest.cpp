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
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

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

// A source literal's text.
QString unescaped(QString text)
{
    return text.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
        .replace(QStringLiteral("\\\""), QStringLiteral("\""))
        .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
}

// The first argument of the call whose opening parenthesis is at open: up
// to the first comma outside brackets and literals, or the closing
// parenthesis.
QString firstArgumentAt(const QString& text, qsizetype open)
{
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                quoted = false;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'(' || c == u'{' || c == u'[') {
            ++depth;
        } else if ((c == u',' && depth == 1) || ((c == u')' || c == u'}' || c == u']') && --depth == 0)) {
            return text.mid(open + 1, i - open - 1);
        }
    }
    return {};
}

const QRegularExpression& dottedKey()
{
    static const QRegularExpression dotted(QStringLiteral(R"re(^[a-z0-9]+(\.[a-z0-9_]+)+$)re"));
    return dotted;
}

QJsonObject table(const QString& language)
{
    QFile f(tarno::test::TestEnv::sourceDir() + QStringLiteral("/src/preferences/i18n/") + language +
            QStringLiteral(".json"));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// The keys the program looks up, read from its sources: every literal in
// the key argument of localized(), localizedFormat() or tr() (adjacent
// literals joined, both sides of a choice), and every dotted literal that
// names a key of the English table (tables of keys looked up later).
QMap<QString, QString> keysLookedUp()
{
    static const QRegularExpression call(QStringLiteral(R"re(\b(?:localized|localizedFormat|tr)\()re"));
    static const QRegularExpression literals(QStringLiteral(R"re(u"((?:[^"\\]|\\.)*)"(?:\s*u"((?:[^"\\]|\\.)*)")*)re"));
    static const QRegularExpression piece(QStringLiteral(R"re(u"((?:[^"\\]|\\.)*)")re"));
    const QJsonObject english = table(QStringLiteral("en"));
    QMap<QString, QString> keys;
    QDirIterator it(tarno::test::TestEnv::sourceDir() + QStringLiteral("/src"),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QString where = path.section(u'/', -3);
        const auto joined = [](const QString& run) {
            QString key;
            for (auto parts = piece.globalMatch(run); parts.hasNext();)
                key += parts.next().captured(1);
            return unescaped(key);
        };
        for (auto calls = call.globalMatch(text); calls.hasNext();) {
            // The key is the first argument; the others fill placeholders.
            const QString key = firstArgumentAt(text, calls.next().capturedEnd() - 1);
            for (auto runs = literals.globalMatch(key); runs.hasNext();)
                keys.insert(joined(runs.next().captured(0)), where);
        }
        for (auto runs = literals.globalMatch(text); runs.hasNext();) {
            const QString key = joined(runs.next().captured(0));
            if (dottedKey().match(key).hasMatch() && english.contains(key))
                keys.insert(key, where);
        }
    }
    keys.remove(QString());
    return keys;
}

// The tables other than Chinese hold every key the screens look up; the
// Chinese table needs the dotted ones (a Chinese key is its own text).
TEST(L10nTables, EveryKeyLookedUpHasATextInEveryLanguage)
{
    const QMap<QString, QString> keys = keysLookedUp();
    ASSERT_GT(keys.size(), 100) << "the sources were read";
    for (const char16_t* key : {u"todo.priority.important.urgent", u"todo.view.mode.list", u"AI智能排版优化"})
        EXPECT_TRUE(keys.contains(QString::fromUtf16(key))) << "the scan misses " << QString::fromUtf16(key).toStdString();
    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        const L10n l10n(language);
        QStringList missing;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            if (!l10n.contains(it.key()) && (language != u"zh-Hans" || dottedKey().match(it.key()).hasMatch()))
                missing << u'"' + it.key() + QStringLiteral("\" (") + it.value() + u')';
        EXPECT_TRUE(missing.isEmpty()) << missing.size() << " missing:\n"
                                       << missing.join(u'\n').toStdString();
    }
}

// Texts that are the same in every language: names, protocols, numbers.
bool untranslatable(const QString& key, const QString& text)
{
    static const QStringList same{QStringLiteral("tarno"), QStringLiteral("Esc"), QStringLiteral("Enter"),
                                  QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS"), QStringLiteral("OK")};
    return same.contains(text) || key == u"about.developer.name.en";
}

// A Japanese or Korean entry with Latin words and no letter of its own
// script is the English text left behind.
TEST(L10nTables, JapaneseAndKoreanEntriesAreNotEnglish)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    const struct
    {
        QString language;
        QRegularExpression script;
    } cases[] = {
        {QStringLiteral("ja"), QRegularExpression(QStringLiteral("[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]"))},
        {QStringLiteral("ko"), QRegularExpression(QStringLiteral("[\\x{AC00}-\\x{D7AF}\\x{1100}-\\x{11FF}]"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        const QJsonObject entries = table(c.language);
        ASSERT_GT(entries.size(), 100);
        QStringList leftInEnglish;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const QString text = it.value().toString();
            const QString words = QString(text).remove(QStringLiteral("%lld")).remove(QStringLiteral("%@"));
            if (word.match(words).hasMatch() && !c.script.match(text).hasMatch() &&
                !untranslatable(it.key(), text))
                leftInEnglish << it.key() + QStringLiteral(": ") + text;
        }
        EXPECT_TRUE(leftInEnglish.isEmpty()) << leftInEnglish.size() << " in English:\n" << leftInEnglish.join(u'\n').toStdString();
    }
}

// A Cantonese entry is written in traditional characters: a character that
// ICU's simplified-to-traditional transform changes and its reverse keeps is
// a simplified one. 吓 (as in 睇吓) and 干 are written so in Hong Kong too.
TEST(L10nTables, CantoneseEntriesAreInTraditionalCharacters)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> toTraditional(
        icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
    std::unique_ptr<icu::Transliterator> toSimplified(
        icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    const auto simplifiedOnly = [&](char32_t c) {
        if (c == U'吓' || c == U'干')
            return false;
        icu::UnicodeString one(static_cast<UChar32>(c)), there = one, back = one;
        toTraditional->transliterate(there);
        toSimplified->transliterate(back);
        return there != one && back == one;
    };
    const QJsonObject entries = table(QStringLiteral("yue"));
    ASSERT_GT(entries.size(), 100);
    QStringList simplified;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QString text = it.value().toString();
        QString found;
        for (const char32_t c : text.toUcs4())
            if (simplifiedOnly(c))
                found += QString::fromUcs4(&c, 1);
        if (!found.isEmpty())
            simplified << it.key() + QStringLiteral(": ") + text + QStringLiteral(" (") + found + u')';
    }
    EXPECT_TRUE(simplified.isEmpty()) << simplified.size() << " simplified:\n" << simplified.join(u'\n').toStdString();
    // The check itself tells the two apart.
    EXPECT_TRUE(simplifiedOnly(U'设'));
    EXPECT_FALSE(simplifiedOnly(U'設'));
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
