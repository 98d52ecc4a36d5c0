#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tarno::mail {

class EmailViewModel;
class FolderRowDelegate;
class MailFolderListModel;

// The mail screen's left column: the account picker (or the no-account
// state), then the folder list headed by "写邮件" and "所有邮件", or one of
// its three empty states. Drawn from the view model; keeps no state.
class MailSidebarView final : public QWidget
{
    Q_OBJECT
public:
    // viewModel must outlive the view.
    explicit MailSidebarView(EmailViewModel& viewModel, QWidget* parent = nullptr);

    QComboBox* accountPicker() const { return m_picker; }
    QListView* folderList() const { return m_list; }
    MailFolderListModel* folderModel() const { return m_model; }
    QPushButton* addAccountButton() const { return m_addAccount; }
    QPushButton* refreshFoldersButton() const { return m_refresh; }
    // The folder section's shown page: "noSelection", "loading", "noFolders" or "folderList".
    QString folderState() const;

Q_SIGNALS:
    void composeNewMailRequested();
    void accountManagementRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeState(const QString& objectName, const QString& symbol, const QString& text);
    void updateAccounts();
    void updateFolders();
    void updateSelection();
    void userSelected();
    void rowClicked(int row);

    EmailViewModel& m_viewModel;
    QStackedWidget* m_accountSection = nullptr;
    QComboBox* m_picker = nullptr;
    QPushButton* m_addAccount = nullptr;
    QStackedWidget* m_folderSection = nullptr;
    QWidget* m_noSelection = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_noFolders = nullptr;
    QPushButton* m_refresh = nullptr;
    QListView* m_list = nullptr;
    MailFolderListModel* m_model = nullptr;
    FolderRowDelegate* m_delegate = nullptr;
    bool m_applying = false;
    // The mouse press under way moved the selection onto "所有邮件".
    bool m_allMailShownByPress = false;
};

} // namespace tarno::mail
