#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace tarno::platform {
class DefaultsStore;
class RecordArrayStorage;
} // namespace tarno::platform

namespace tarno::mail {

// The remembered remote-image choices per sender address and per domain:
// a JSON object of texts to booleans kept as a bytes value under
// "emailImageDisplayPreferences". GUI thread.
class EmailImageDisplayPreferences final
{
public:
    static constexpr auto preferencesKey = "emailImageDisplayPreferences";

    // defaults must outlive this object.
    explicit EmailImageDisplayPreferences(platform::DefaultsStore& defaults);
    ~EmailImageDisplayPreferences();

    // The program's instance over DefaultsStore::standard().
    static EmailImageDisplayPreferences& shared();

    // Empty when nothing is stored or the value does not decode.
    QHash<QString, bool> preferences() const;
    // A stored value that does not decode is kept aside first
    // ("emailImageDisplayPreferences.unreadable").
    void setPreferences(const QHash<QString, bool>& preferences);

    // The text after the first "@", lower-cased; none without one or with
    // nothing after it.
    static std::optional<QString> extractDomain(const QString& address);
    // With remember, records allow for the lower-cased address and its
    // domain; without, does nothing.
    void setPreference(bool allow, const QString& senderAddress, bool remember);

private:
    platform::DefaultsStore& m_defaults;
    std::unique_ptr<platform::RecordArrayStorage> m_aside;
};

} // namespace tarno::mail
