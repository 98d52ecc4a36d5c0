#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <concepts>
#include <type_traits>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::preferences {

// The string table of one interface language. Keys are dotted identifiers
// ("app.name") or the Chinese text itself ("功能"); a key without an entry
// shows as itself.
class L10n final
{
public:
    // The table of a language code from the built-in resources; an unknown
    // code has an empty table.
    explicit L10n(const QString& language);
    L10n(QString language, QHash<QString, QString> table);

    // The tables of this process, chosen once by launchLanguage() over the
    // system's languages and the store given to fixCurrent(), or
    // DefaultsStore::standard() when current() comes first. A later change of
    // language shows at the next start.
    static const L10n& current();
    static const L10n& fixCurrent(const platform::DefaultsStore& store);

    // The first entry of "AppleLanguages" when it is one of the supported
    // codes, else the first of systemLanguages ("en-US", "zh_CN", …) that
    // maps to one, else "zh-Hans".
    static QString launchLanguage(const platform::DefaultsStore& store, const QStringList& systemLanguages);
    // "ja-JP" -> "ja", "zh-Hant-TW" -> "zh-Hans"; empty when none fits.
    static QString supportedLanguageFor(const QString& systemLanguage);

    QString language() const { return m_language; }
    QString text(QStringView key) const;
    bool contains(QStringView key) const;

private:
    QString m_language;
    QHash<QString, QString> m_table;
};

// One value for a "%@" or "%lld" placeholder.
class FormatArg final
{
public:
    FormatArg(const QString& text) : m_text(text) {}
    FormatArg(QStringView text) : m_text(text.toString()) {}
    FormatArg(const char16_t* text) : m_text(QString::fromUtf16(text)) {}
    template <std::integral N>
    requires(!std::same_as<N, bool> && !std::same_as<N, char>) FormatArg(N number)
    {
        if constexpr (std::is_signed_v<N>)
            m_text = QString::number(static_cast<qlonglong>(number));
        else
            m_text = QString::number(static_cast<qulonglong>(number));
    }

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// Fills "%@" and "%lld" with args in order; "%%" is a percent sign. A
// placeholder without an argument stays as it is; inserted texts are not
// scanned again.
QString formatted(QStringView format, const QList<FormatArg>& args);

// The text of key in the current tables.
QString localized(QStringView key);
// The same with its placeholders filled: localizedFormat(u"show.app", {name}).
QString localizedFormat(QStringView key, const QList<FormatArg>& args);

// localized() for code outside QObject subclasses, where QObject::tr would
// hide it.
inline QString tr(QStringView key)
{
    return localized(key);
}

} // namespace tarno::preferences
