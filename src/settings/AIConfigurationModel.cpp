/*
 * Keeps the state of the AI setup page and writes each choice to the preferences as it is made.
 * Picking Ollama stores a profile at once, since it needs no key; for the other providers an edit
 * of the key stores or clears it. Each path ends by reporting through the callback whether the
 * selection is usable. Key edits are saved silently on every keystroke and leave one pending
 * record, which finishKeyEdit() turns into a single log line.
 */
#include "settings/AIConfigurationModel.h"

#include "ai/AIServiceProfile.h"
#include "ai/Timestamp.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tarno::settings {
namespace {

// What UserPreferences.saveProfile stores, without its log of every step and
// of the whole list: the profile with the same id replaced (its update time
// now), else appended.
void saveProfileQuietly(preferences::UserPreferences& preferences, const ai::AIServiceProfile& profile)
{
    // Edits a copy of the list and sets it back whole. The id decides between replacing and
    // appending, so a profile has to keep its id to be updated.
    QList<ai::AIServiceProfile> next = preferences.aiServiceProfiles();
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&profile](const ai::AIServiceProfile& p) { return p.id == profile.id; });
    if (it != next.end()) {
        *it = profile;
        it->updatedAt = ai::Timestamp::now();
    } else {
        next.append(profile);
    }
    preferences.setAiServiceProfiles(next);
}

// The first match in list order wins when several profiles share a type. The result is a copy, so
// a change to it must be saved back.
std::optional<ai::AIServiceProfile> firstOfType(const QList<ai::AIServiceProfile>& profiles, ai::AIProtocolType type)
{
    for (const ai::AIServiceProfile& profile : profiles) {
        if (profile.protocolType == type)
            return profile;
    }
    return std::nullopt;
}

// A stored profile keeps the endpoint, model and time-out its user gave it;
// only missing values take the page's defaults.
ai::AIServiceProfile profileToStore(const std::optional<ai::AIServiceProfile>& found, ai::AIProtocolType type,
                                    const QString& name, const QString& endpoint, const QString& model,
                                    double timeout)
{
    ai::AIServiceProfile profile;
    if (found) {
        profile = *found;
        if (profile.endpoint.isEmpty())
            profile.endpoint = endpoint;
        if (profile.defaultModel.isEmpty())
            profile.defaultModel = model;
        // Written as a negation so that zero, negative and NaN time-outs all count as missing: a
        // stored 0 becomes the default, a stored 60 stays.
        if (!(profile.timeout > 0))
            profile.timeout = timeout;
    } else {
        // A fresh id matches no stored profile, so saving appends this one.
        profile.id = QUuid::createUuid();
        profile.name = name;
        profile.protocolType = type;
        profile.endpoint = endpoint;
        profile.defaultModel = model;
        profile.timeout = timeout;
        profile.createdAt = ai::Timestamp::now();
    }
    // Applies to a found profile too: whatever is stored through here is meant to become the
    // default.
    profile.isDefault = true;
    profile.updatedAt = ai::Timestamp::now();
    return profile;
}

} // namespace

QString AIConfigurationModel::aliyunAPIKeyURL()
{
    return QStringLiteral("https://bailian.console.aliyun.com/?apiKey=1#/api-key");
}

QString AIConfigurationModel::symbolName(ai::AIProtocolType type)
{
    switch (type) {
    case ai::AIProtocolType::openAI: return QStringLiteral("sparkles");
    case ai::AIProtocolType::azureOpenAI: return QStringLiteral("cloud.fill");
    case ai::AIProtocolType::dashScope: return QStringLiteral("cloud.sun.fill");
    case ai::AIProtocolType::ollama: return QStringLiteral("server.rack");
    case ai::AIProtocolType::claude: return QStringLiteral("brain.head.profile");
    case ai::AIProtocolType::vashIM: return QStringLiteral("message.fill");
    case ai::AIProtocolType::gemini: return QStringLiteral("star.fill");
    case ai::AIProtocolType::custom: return QStringLiteral("gearshape.fill");
    }
    // Reached only by a value outside the enumeration. The switch has no default label, which lets
    // compilers warn when a new type is not handled.
    return {};
}

AIConfigurationModel::AIConfigurationModel(preferences::UserPreferences& preferences,
                                           std::function<void(bool)> onAPIKeyChanged, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_onAPIKeyChanged(std::move(onAPIKeyChanged))
{
}

AIConfigurationModel::~AIConfigurationModel()
{
    // The key itself is already stored by now; only its log line may still be pending.
    finishKeyEdit();
}

void AIConfigurationModel::finishKeyEdit()
{
    if (!m_unloggedKeyChange)
        return;
    // The record is cleared as it is taken, so a second call, for instance from the destructor
    // after the field lost focus, logs nothing. It carries the profile's name, so the line stays
    // right even if another provider has been selected since.
    const KeyChange change = *std::exchange(m_unloggedKeyChange, std::nullopt);
    if (change.removed)
        logLine(u"ℹ️", u"AIConfigurationStep", QStringLiteral("已移除 %1 的 API Key").arg(change.profileName));
    else
        logLine(u"✅", u"AIConfigurationStep",
                QStringLiteral("已保存 %1 的 API Key，并设为默认配置").arg(change.profileName));
}

void AIConfigurationModel::report(bool usable)
{
    // The callback is optional; calling an empty std::function would throw.
    if (m_onAPIKeyChanged)
        m_onAPIKeyChanged(usable);
}

void AIConfigurationModel::loadExistingConfiguration()
{
    const std::optional<ai::AIServiceProfile> profile = m_preferences.getDefaultProfile();
    // Only a default profile with a key is taken over. A stored Ollama profile without one leaves
    // the selection as it was, and the report below then judges the current state. Nothing is
    // written to the preferences here.
    if (profile && !profile->apiKey.isEmpty()) {
        m_selected = profile->protocolType;
        m_apiKey = profile->apiKey;
        m_hasConfigured = true;
        Q_EMIT changed();
        report(true);
        return;
    }
    report(m_selected == ai::AIProtocolType::ollama || !m_apiKey.isEmpty());
}

void AIConfigurationModel::selectProvider(ai::AIProtocolType type)
{
    if (type == m_selected)
        return;
    // Set before the signal, so that listeners reading the model see the new provider.
    m_selected = type;
    Q_EMIT changed();
    handleProviderChange(type);
}

void AIConfigurationModel::handleProviderChange(ai::AIProtocolType type)
{
    if (type == ai::AIProtocolType::ollama) {
        // Stored before the report, so the default profile is in place when the callback hears
        // that the page is usable.
        configureOllama();
        report(true);
        return;
    }
    // The field's text is not this provider's until it is edited again.
    report(defaultIsUsableForSelection());
}

bool AIConfigurationModel::defaultIsUsableForSelection() const
{
    const std::optional<ai::AIServiceProfile> profile = m_preferences.getDefaultProfile();
    // The default has to exist, carry the default mark and belong to the selected provider; one of
    // another type says nothing about this selection.
    if (!profile || !profile->isDefault || profile->protocolType != m_selected)
        return false;
    return m_selected == ai::AIProtocolType::ollama || !profile->apiKey.isEmpty();
}

void AIConfigurationModel::setApiKey(const QString& text)
{
    // Must come first: saveAPIKeyConfiguration() reads the member, not the argument.
    m_apiKey = text;
    handleAPIKeyChange(text);
}

void AIConfigurationModel::handleAPIKeyChange(const QString& text)
{
    if (!text.isEmpty())
        saveAPIKeyConfiguration();
    else
        removeStoredKey();
    // Reported after storing or clearing, so the callback finds the preferences up to date.
    report(!text.isEmpty());
}

void AIConfigurationModel::saveAPIKeyConfiguration()
{
    if (m_apiKey.isEmpty())
        return;
    // Looked up again on each edit: the first keystroke may create the profile, and the following
    // ones find it by type and update it instead of adding more.
    const std::optional<ai::AIServiceProfile> found = firstOfType(m_preferences.aiServiceProfiles(), m_selected);
    ai::AIServiceProfile profile =
        profileToStore(found, m_selected, ai::displayName(m_selected), ai::defaultEndpointOrEmpty(m_selected),
                       ai::firstRecommendedModel(m_selected), m_selected == ai::AIProtocolType::ollama ? 5.0 : 30.0);
    // The typed key replaces the stored one, unlike the endpoint, model and time-out, which are
    // kept when present.
    profile.apiKey = m_apiKey;
    // Every keystroke stores the key; the change is logged once, when the
    // edit ends.
    storeAsDefault(profile, false);
    m_unloggedKeyChange = KeyChange{profile.name, false};
}

void AIConfigurationModel::configureOllama()
{
    // An existing Ollama profile keeps its own server and model; the local address and model below
    // only fill gaps or a new profile.
    const std::optional<ai::AIServiceProfile> found =
        firstOfType(m_preferences.aiServiceProfiles(), ai::AIProtocolType::ollama);
    ai::AIServiceProfile profile = profileToStore(found, ai::AIProtocolType::ollama, QStringLiteral("Ollama (本地)"),
                                                  QStringLiteral("http://127.0.0.1:11434"),
                                                  QStringLiteral("gemma2:2b"), 5.0);
    storeAsDefault(profile);
}

// Emptying the field takes the deleted key out of the provider's profile,
// or its first character would stay behind as the key.
void AIConfigurationModel::removeStoredKey()
{
    std::optional<ai::AIServiceProfile> found = firstOfType(m_preferences.aiServiceProfiles(), m_selected);
    // With no stored key there is nothing to clear, and no removal is recorded for the log.
    if (!found || found->apiKey.isEmpty())
        return;
    found->apiKey.clear();
    // Saves the profile alone, without storeAsDefault(), so clearing a key neither makes this
    // provider the default nor switches AI optimization on.
    saveProfileQuietly(m_preferences, *found);
    // Replaces a pending record of a save: typing a key and deleting it again before the edit ends
    // logs only the removal.
    m_unloggedKeyChange = KeyChange{found->name, true};
}

void AIConfigurationModel::storeAsDefault(const ai::AIServiceProfile& profile, bool logSteps)
{
    // Both branches store the profile and differ in logging. The steps after them run either way,
    // so storing a provider here also switches AI optimization on.
    if (logSteps)
        m_preferences.saveProfile(profile);
    else
        saveProfileQuietly(m_preferences, profile);
    m_preferences.setDefaultProfile(profile);
    m_preferences.setEnableAIOptimization(true);
    m_hasConfigured = true;
}

} // namespace tarno::settings
