#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QStackedWidget;
class QVBoxLayout;

namespace tarno::mail {

class EmailAccountEditSheet;
class EmailAccountViewModel;

// Account management, shown as a sheet over the mail screen: the accounts
// with their state, or an empty state, and the account sheet for adding and
// editing. Each opening creates its own view model.
class EmailAccountManagementView final : public QDialog
{
    Q_OBJECT

public:
    using ViewModelFactory = std::function<std::unique_ptr<EmailAccountViewModel>()>;

    // Without a factory, a view model over the program's shared instances.
    explicit EmailAccountManagementView(ViewModelFactory makeViewModel = {}, QWidget* parent = nullptr);
    ~EmailAccountManagementView() override;

    EmailAccountViewModel& viewModel() const { return *m_viewModel; }
    // The account sheet while it is presented.
    EmailAccountEditSheet* accountSheet() const { return m_sheet; }
    bool showsEmptyState() const;

    void addAccount();

private:
    void rebuildList();
    void updateContent();
    void updateSheetPresentation();
    void sheetDismissed();

    std::unique_ptr<EmailAccountViewModel> m_viewModel;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPointer<EmailAccountEditSheet> m_sheet;
};

} // namespace tarno::mail
