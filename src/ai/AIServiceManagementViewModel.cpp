/*
 * Drives the profile management screen: it holds the selection, editor, delete and test state and
 * passes each stored change on to the user preferences. Methods that touch only that state emit
 * changed() themselves, while saving and setting the default rely on the preferences' own signal
 * coming back through the constructor's connection. Selected, edited and to-be-deleted profiles
 * are held as copies, so they are matched to stored ones by id and can lag behind them. The
 * connection test runs through callbacks, first the key unlock and then the tester, with
 * m_isTesting held from start to result.
 */
#include "ai/AIServiceManagementViewModel.h"

#include "ai/ProfileConnectionTester.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/TimeScale.h"

#include <QPointer>
#include <QTimer>

namespace tarno::ai {

AIServiceManagementViewModel::AIServiceManagementViewModel(preferences::UserPreferences& preferences,
                                                           ProfileConnectionTester& tester, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_tester(tester)
{
    // setDefault(), duplicateProfile() and the delayed save emit nothing themselves, so without
    // this relay the screen would not hear of them from here. Other settings are filtered out by
    // key.
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"aiServiceProfiles")
            Q_EMIT changed();
    });
    connect(&m_preferences, &preferences::UserPreferences::apiKeyStoreProblemChanged, this,
            &AIServiceManagementViewModel::changed);
}

QStringList AIServiceManagementViewModel::keyStoreNotices() const
{
    QStringList notices;
    for (const AIServiceProfile& profile : profiles()) {
        // Profiles without a problem add no line. A locked keyring is checked first and names only
        // the profile; the other two notices also carry the keyring's detail.
        if (const auto problem = m_preferences.apiKeyStoreProblem(profile.id))
        {
            if (problem->locked)
                notices << preferences::localizedFormat(u"ai.key.store.locked", {profile.name});
            else
                notices << preferences::localizedFormat(
                    problem->notSaved ? u"ai.key.store.not.saved" : u"ai.key.store.not.read",
                    {profile.name, problem->detail});
        }
    }
    return notices;
}

const QList<AIServiceProfile>& AIServiceManagementViewModel::profiles() const
{
    return m_preferences.aiServiceProfiles();
}

bool AIServiceManagementViewModel::isSelected(const AIServiceProfile& profile) const
{
    // Compares ids, not whole profiles, so a selection copied before an edit still matches its
    // stored entry.
    return m_selectedProfile && m_selectedProfile->id == profile.id;
}

bool AIServiceManagementViewModel::testSucceeded() const
{
    // Success is read from the tester's text: a result counts only if it contains 成功, so rewording
    // that message changes the outcome here. No result yet gives false.
    return m_testResult && m_testResult->contains(u"成功");
}

std::optional<QString> AIServiceManagementViewModel::deleteMessage() const
{
    if (!m_profileToDelete)
        return std::nullopt;
    return preferences::localizedFormat(u"确定要删除「%@」吗？此操作无法撤销。", {m_profileToDelete->name});
}

void AIServiceManagementViewModel::appear()
{
    if (!m_selectedProfile) {
        m_selectedProfile = m_preferences.getDefaultProfile();
        Q_EMIT changed();
    }
}

void AIServiceManagementViewModel::select(const AIServiceProfile& profile)
{
    m_selectedProfile = profile;
    Q_EMIT changed();
}

void AIServiceManagementViewModel::addProfile()
{
    // An empty m_editingProfile marks a new profile. It is cleared before the signal because
    // listeners may read editingProfile() while handling it.
    m_editingProfile.reset();
    m_showEditSheet = true;
    Q_EMIT editSheetRequested(true);
    Q_EMIT changed();
}

void AIServiceManagementViewModel::editProfile(const AIServiceProfile& profile)
{
    m_editingProfile = profile;
    m_showEditSheet = true;
    Q_EMIT editSheetRequested(true);
    Q_EMIT changed();
}

void AIServiceManagementViewModel::editSelected()
{
    if (m_selectedProfile)
        editProfile(*m_selectedProfile);
}

void AIServiceManagementViewModel::saveFromEditor(const AIServiceProfile& profile)
{
    m_showEditSheet = false;
    Q_EMIT editSheetRequested(false);
    // Clears the edited profile and emits changed() at once, before the store is touched. The
    // timer's lambda holds its own copy of the profile, as the caller's reference may be gone when
    // it fires.
    sheetDismissed();
    // The store waits until the sheet has gone.
    QTimer::singleShot(platform::TimeScale::scaled(100), this,
                       [this, profile] { m_preferences.saveProfile(profile); });
}

void AIServiceManagementViewModel::cancelEditor()
{
    m_showEditSheet = false;
    Q_EMIT editSheetRequested(false);
    sheetDismissed();
}

// May run twice for one closing, from the save or cancel path and again from the sheet itself; the
// second run finds the state already cleared and only emits changed() again.
void AIServiceManagementViewModel::sheetDismissed()
{
    m_showEditSheet = false;
    m_editingProfile.reset();
    Q_EMIT changed();
}

void AIServiceManagementViewModel::requestDelete(const AIServiceProfile& profile)
{
    m_profileToDelete = profile;
    m_showDeleteAlert = true;
    Q_EMIT changed();
}

void AIServiceManagementViewModel::confirmDelete()
{
    m_showDeleteAlert = false;
    // With nothing pending, the alert flag has still changed, so listeners are told before
    // returning.
    if (!m_profileToDelete) {
        Q_EMIT changed();
        return;
    }
    // A copy, so the id stays usable for the selection check below whatever listeners do to
    // m_profileToDelete while the store reports the deletion.
    const AIServiceProfile doomed = *m_profileToDelete;
    m_preferences.deleteProfile(doomed);
    if (m_selectedProfile && m_selectedProfile->id == doomed.id)
        m_selectedProfile.reset();
    m_profileToDelete.reset();
    Q_EMIT changed();
}

void AIServiceManagementViewModel::cancelDelete()
{
    m_showDeleteAlert = false;
    m_profileToDelete.reset();
    Q_EMIT changed();
}

void AIServiceManagementViewModel::setDefault(const AIServiceProfile& profile)
{
    m_preferences.setDefaultProfile(profile);
}

// The copy keeps the endpoint, key and timeout of its source but gets a new id, so it is saved as
// a separate entry. A source named "A" yields "A (副本)". It never takes over the default mark, and
// both dates come from one clock reading, so they are equal.
void AIServiceManagementViewModel::duplicateProfile(const AIServiceProfile& source)
{
    AIServiceProfile copy = source;
    copy.id = QUuid::createUuid();
    copy.name = source.name + QStringLiteral(" (副本)");
    if (copy.defaultModel.isEmpty())
        copy.defaultModel = firstRecommendedModel(source.protocolType);
    copy.isDefault = false;
    copy.createdAt = Timestamp::now();
    copy.updatedAt = copy.createdAt;
    m_preferences.saveProfile(copy);
}

void AIServiceManagementViewModel::duplicateSelected()
{
    if (m_selectedProfile)
        duplicateProfile(*m_selectedProfile);
}

void AIServiceManagementViewModel::testSelectedConnection()
{
    // One test at a time: the flag stays set through the unlock wait and the test, and only the
    // tester's callback clears it.
    if (!m_selectedProfile || m_isTesting)
        return;
    m_isTesting = true;
    m_testResult.reset();
    Q_EMIT changed();
    // A key the locked keyring held back is read now, and the test takes
    // the profile as it stands then.
    m_preferences.whenApiKeysUnlocked(this, [this, chosen = *m_selectedProfile] {
        // The selection may move on while the unlock is pending, so the captured profile decides
        // what is tested. Its stored entry, found by id, replaces it to pick up a key read
        // meanwhile; if that entry has been deleted, the captured copy is tested.
        AIServiceProfile profile = chosen;
        for (const AIServiceProfile& p : profiles()) {
            if (p.id == chosen.id)
                profile = p;
        }
        m_tester.test(profile, this, [this](const QString& result) {
            m_testResult = result;
            m_isTesting = false;
            Q_EMIT changed();
        });
    });
}

} // namespace tarno::ai
