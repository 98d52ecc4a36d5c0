/*
 * Remembers whether remote images may be shown, per sender and per domain, as one JSON object in
 * the defaults store. Nothing is cached: a read decodes the stored bytes afresh, and a change
 * reads the whole map, edits it and writes it back.
 */
#include "mail/store/EmailImageDisplayPreferences.h"

#include "platform/DefaultsStore.h"
#include "platform/RecordStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarno::mail {

namespace {

QString key()
{
    return QString::fromLatin1(EmailImageDisplayPreferences::preferencesKey);
}

// None when the bytes are no JSON object of booleans.
std::optional<QHash<QString, bool>> decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QHash<QString, bool> out;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One member that is not a boolean rejects the whole object, so a damaged value is not
        // read in part.
        if (!it->isBool())
            return std::nullopt;
        out.insert(it.key(), it->toBool());
    }
    return out;
}

} // namespace

EmailImageDisplayPreferences::EmailImageDisplayPreferences(platform::DefaultsStore& defaults)
    : m_defaults(defaults),
      m_aside(std::make_unique<platform::RecordArrayStorage>(defaults, key(), std::chrono::milliseconds(0),
                                                             QStringLiteral("EmailImageDisplayPreferences")))
{
}

EmailImageDisplayPreferences::~EmailImageDisplayPreferences() = default;

EmailImageDisplayPreferences& EmailImageDisplayPreferences::shared()
{
    static auto* preferences = new EmailImageDisplayPreferences(platform::DefaultsStore::standard());
    return *preferences;
}

QHash<QString, bool> EmailImageDisplayPreferences::preferences() const
{
    const auto bytes = m_defaults.bytesValue(key());
    if (!bytes)
        return {};
    return decode(*bytes).value_or(QHash<QString, bool>());
}

void EmailImageDisplayPreferences::setPreferences(const QHash<QString, bool>& preferences)
{
    // The write below replaces the stored bytes, so an unreadable old value has to be saved before
    // it.
    if (const auto old = m_defaults.bytesValue(key()); old && !decode(*old))
        m_aside->keepAside(*old, QStringLiteral("not a JSON object of booleans"));
    QJsonObject object;
    for (auto it = preferences.begin(); it != preferences.end(); ++it)
        object.insert(it.key(), it.value());
    m_defaults.setBytes(key(), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QString> EmailImageDisplayPreferences::extractDomain(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    // "ann@" has its "@" at 3 and size 4, so 3 + 1 >= 4 gives none.
    if (at < 0 || at + 1 >= address.size())
        return std::nullopt;
    return address.mid(at + 1).toLower();
}

void EmailImageDisplayPreferences::setPreference(bool allow, const QString& senderAddress, bool remember)
{
    const QString address = senderAddress.toLower();
    if (!remember)
        return;
    QHash<QString, bool> map = preferences();
    map.insert(address, allow);
    if (const auto domain = extractDomain(address))
        map.insert(*domain, allow);
    setPreferences(map);
}

} // namespace tarno::mail
