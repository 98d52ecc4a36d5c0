#pragma once

#include "ai/AIServiceProfile.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::ai {

class ProfileConnectionTester;

// The profile management screen: the list, the selection, the editor sheet,
// the delete confirmation and the connection test.
class AIServiceManagementViewModel final : public QObject
{
    Q_OBJECT

public:
    // Both must outlive the view model.
    AIServiceManagementViewModel(preferences::UserPreferences& preferences, ProfileConnectionTester& tester,
                                 QObject* parent = nullptr);

    const QList<AIServiceProfile>& profiles() const;
    const std::optional<AIServiceProfile>& selectedProfile() const { return m_selectedProfile; }
    bool isSelected(const AIServiceProfile& profile) const;
    const std::optional<AIServiceProfile>& editingProfile() const { return m_editingProfile; }
    bool showEditSheet() const { return m_showEditSheet; }
    bool showDeleteAlert() const { return m_showDeleteAlert; }
    const std::optional<AIServiceProfile>& profileToDelete() const { return m_profileToDelete; }
    const std::optional<QString>& testResult() const { return m_testResult; }
    bool testSucceeded() const;
    bool isTesting() const { return m_isTesting; }
    // "确定要删除「<name>」吗？此操作无法撤销。", or none.
    std::optional<QString> deleteMessage() const;
    // One line per profile whose key the system keyring could not keep
    // (held for this session only) or give back, with the keyring's reason.
    QStringList keyStoreNotices() const;

    // Each time the screen shows: selects the default profile when nothing is.
    void appear();
    void select(const AIServiceProfile& profile);
    void addProfile();
    void editProfile(const AIServiceProfile& profile);
    void editSelected();
    // The editor's save: closes the sheet, stores the profile 0.1 s later.
    void saveFromEditor(const AIServiceProfile& profile);
    void cancelEditor();
    // However the sheet went away.
    void sheetDismissed();
    void requestDelete(const AIServiceProfile& profile);
    void confirmDelete();
    void cancelDelete();
    void setDefault(const AIServiceProfile& profile);
    void duplicateProfile(const AIServiceProfile& profile);
    void duplicateSelected();
    void testSelectedConnection();

Q_SIGNALS:
    void changed();
    // The sheet is to open (editingProfile() holds what to edit) or close.
    void editSheetRequested(bool open);

private:
    preferences::UserPreferences& m_preferences;
    ProfileConnectionTester& m_tester;
    std::optional<AIServiceProfile> m_selectedProfile;
    std::optional<AIServiceProfile> m_editingProfile;
    bool m_showEditSheet = false;
    bool m_showDeleteAlert = false;
    std::optional<AIServiceProfile> m_profileToDelete;
    std::optional<QString> m_testResult;
    bool m_isTesting = false;
};

} // namespace tarno::ai
