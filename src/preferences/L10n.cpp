/*
 * Picks one interface language per process and looks up texts in its table. launchLanguage() takes
 * the stored choice or maps the system's list, the constructor loads the table, and a call_once
 * keeps the result for current() and fixCurrent(). Whichever of these runs first decides the
 * language, so fixCurrent() has an effect only before the first localized() call. formatted()
 * fills placeholders after the lookup.
 */
#include "preferences/L10n.h"

#include "preferences/SupportedLanguage.h"
#include "platform/DefaultsStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <mutex>

namespace tarno::preferences {
namespace {

const QString kAppleLanguagesKey = QStringLiteral("AppleLanguages");
const QString kFallbackLanguage = QStringLiteral("zh-Hans");

// The code is checked before it becomes part of a resource path. An unknown code, a resource that
// does not open or broken JSON gives an empty table, so lookups fall back to their keys.
QHash<QString, QString> loadTable(const QString& language)
{
    QHash<QString, QString> table;
    if (!supportedLanguageFromRaw(language))
        return table;
    QFile file(QStringLiteral(":/tarno/i18n/") + language + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            table.insert(it.key(), it.value().toString());
    }
    return table;
}

} // namespace

L10n::L10n(const QString& language) : L10n(language, loadTable(language)) {}

L10n::L10n(QString language, QHash<QString, QString> table)
    : m_language(std::move(language)), m_table(std::move(table))
{
}

namespace {

std::once_flag processTablesOnce;
const L10n* processTables = nullptr;

const L10n& processL10n(const platform::DefaultsStore* store)
{
    // Only the winning call uses its store; later ones get the finished object. It is never
    // deleted, so references to it stay valid until the process ends.
    std::call_once(processTablesOnce, [store] {
        const platform::DefaultsStore& chosenIn = store ? *store : platform::DefaultsStore::standard();
        processTables = new L10n(L10n::launchLanguage(chosenIn, QLocale::system().uiLanguages()));
    });
    return *processTables;
}

} // namespace

const L10n& L10n::current()
{
    return processL10n(nullptr);
}

const L10n& L10n::fixCurrent(const platform::DefaultsStore& store)
{
    return processL10n(&store);
}

QString L10n::launchLanguage(const platform::DefaultsStore& store, const QStringList& systemLanguages)
{
    // Only the first entry counts: a stored ["fr", "ja"] does not give "ja" but goes on to the
    // system languages.
    const QStringList chosen = store.stringListValue(kAppleLanguagesKey).value_or(QStringList());
    if (!chosen.isEmpty() && supportedLanguageFromRaw(chosen.first()))
        return chosen.first();
    for (const QString& systemLanguage : systemLanguages) {
        const QString language = supportedLanguageFor(systemLanguage);
        if (!language.isEmpty())
            return language;
    }
    return kFallbackLanguage;
}

QString L10n::supportedLanguageFor(const QString& systemLanguage)
{
    if (supportedLanguageFromRaw(systemLanguage))
        return systemLanguage;
    // "en_US" becomes "en-US" and then "en"; "zh-Hant-TW" becomes "zh" and so "zh-Hans"; "fr-FR"
    // becomes "fr", which has no table, so the result is empty.
    QString primary = systemLanguage;
    primary.replace(u'_', u'-');
    primary = primary.section(u'-', 0, 0).toLower();
    if (primary == u"zh")
        return kFallbackLanguage;
    return supportedLanguageFromRaw(primary) ? primary : QString();
}

QString L10n::text(QStringView key) const
{
    const QString k = key.toString();
    const auto it = m_table.constFind(k);
    if (it != m_table.constEnd())
        return it.value();
    // Returning this key itself would lose the "%@" that localizedFormat() needs for its argument.
    if (key == u"show.app")
        return QStringLiteral("显示 %@");
    return k;
}

bool L10n::contains(QStringView key) const
{
    return m_table.contains(key.toString());
}

QString formatted(QStringView format, const QList<FormatArg>& args)
{
    QString out;
    out.reserve(format.size());
    auto next = args.begin();
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        // Both placeholders take the next argument whatever its type. "%@ 100%%" with "A" gives "A
        // 100%"; with no argument left only the "%" is copied, and the "@" follows as ordinary
        // text.
        const QStringView rest = format.sliced(i);
        qsizetype length = 0;
        if (rest.startsWith(u"%@"))
            length = 2;
        else if (rest.startsWith(u"%lld"))
            length = 4;
        if (rest.startsWith(u"%%")) {
            out += u'%';
            i += 2;
        } else if (length > 0 && next != args.end()) {
            out += next->text();
            ++next;
            i += length;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString localized(QStringView key)
{
    return L10n::current().text(key);
}

QString localizedFormat(QStringView key, const QList<FormatArg>& args)
{
    return formatted(localized(key), args);
}

} // namespace tarno::preferences
