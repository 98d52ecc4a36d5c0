/*
 * Shows the mail accounts as a list, or an invitation to add the first one, and presents the edit
 * sheet on top. The view model decides what is visible: buttons and rows only change its state,
 * and its signals lead back here to rebuild the rows, choose the page, and open or close the
 * sheet. The sheet works on the same view model by reference, so it must be gone before that
 * object is destroyed.
 */
#include "mail/ui/screens/EmailAccountManagementView.h"

#include "mail/ui/EmailAccountViewModel.h"
#include "mail/ui/screens/AccountRow.h"
#include "mail/ui/screens/EmailAccountEditSheet.h"
#include "mail/ui/screens/MailStyle.h"
#include "preferences/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {

namespace {

} // namespace

// The pages and the row layout have to exist before the signals are connected and the first fill
// runs, because rebuildList() and updateContent() use them without a null check.
EmailAccountManagementView::EmailAccountManagementView(ViewModelFactory makeViewModel, QWidget* parent)
    : QDialog(parent),
      m_viewModel(makeViewModel ? makeViewModel() : std::make_unique<EmailAccountViewModel>())
{
    setObjectName(u"accountManagement"_s);
    const QString title = preferences::localized(u"邮箱账号");
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 480);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    QPushButton* done = plainButton(preferences::localized(u"完成"), this);
    done->setObjectName(u"accountsDone"_s);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(done);
    bar->addStretch(1);
    QPushButton* add = plainButton(preferences::localized(u"添加账号"), this);
    add->setObjectName(u"addAccount"_s);
    add->setIcon(mailSymbolIcon(u"plus"_s, primaryColor(this), 14));
    connect(add, &QPushButton::clicked, this, &EmailAccountManagementView::addAccount);
    bar->addWidget(add);
    outer->addLayout(bar);
    outer->addWidget(divider(this));

    m_pages = new QStackedWidget(this);
    m_emptyState = new QWidget(m_pages);
    m_emptyState->setObjectName(u"accountsEmpty"_s);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(40, 40, 40, 40);
    empty->setSpacing(20);
    empty->addStretch(1);
    QLabel* icon = mailSymbolLabel(u"envelope.badge"_s, tertiaryColor(this), 56, m_emptyState);
    empty->addWidget(icon, 0, Qt::AlignHCenter);
    empty->addSpacing(8);
    QLabel* heading =
        plainLabel(preferences::localized(u"还没有邮箱账号"), styleFont(TextStyle::title2, QFont::DemiBold),
                       primaryColor(this), m_emptyState);
    heading->setAlignment(Qt::AlignCenter);
    heading->setAccessibleName(heading->text());
    empty->addWidget(heading);
    QLabel* hint = plainLabel(preferences::localized(u"添加邮箱账号以开始收发邮件"), styleFont(TextStyle::body),
                                  secondaryColor(this), m_emptyState);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setAccessibleName(hint->text());
    hint->setContentsMargins(40, 0, 40, 0);
    empty->addWidget(hint);
    QPushButton* emptyAdd = plainButton(preferences::localized(u"添加账号"), m_emptyState);
    emptyAdd->setObjectName(u"emptyAddAccount"_s);
    emptyAdd->setIcon(mailSymbolIcon(u"plus.circle.fill"_s, Qt::white, 16));
    emptyAdd->setMinimumHeight(32);
    emptyAdd->setStyleSheet(
        u"QPushButton { background: %1; color: white; border-radius: 6px; padding: 4px 14px; }"_s.arg(
            accentColor(this).name()));
    connect(emptyAdd, &QPushButton::clicked, this, &EmailAccountManagementView::addAccount);
    empty->addSpacing(4);
    empty->addWidget(emptyAdd, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_pages->addWidget(m_emptyState);

    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listPage = new QWidget(scroll);
    m_listPage->setObjectName(u"accountList"_s);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(12, 8, 12, 8);
    // The rows get a layout of their own inside the column, so rebuildList() can empty it
    // completely without taking away the stretch that keeps the rows at the top.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    listColumn->addLayout(m_rows);
    listColumn->addStretch(1);
    scroll->setWidget(m_listPage);
    m_pages->addWidget(scroll);
    outer->addWidget(m_pages, 1);

    connect(m_viewModel.get(), &EmailAccountViewModel::accountsChanged, this, [this] {
        rebuildList();
        updateContent();
    });
    // Adding affects both the page and the sheet, whereas a change of the edited account,
    // connected below, concerns the sheet alone.
    connect(m_viewModel.get(), &EmailAccountViewModel::isAddingAccountChanged, this, [this] {
        updateContent();
        updateSheetPresentation();
    });
    connect(m_viewModel.get(), &EmailAccountViewModel::editingAccountChanged, this,
            &EmailAccountManagementView::updateSheetPresentation);
    // The signals report later changes only, so accounts the view model already holds are shown by
    // hand here.
    rebuildList();
    updateContent();
}

// Members are destroyed before QWidget deletes its children. Left to the parent, the sheet would
// outlive m_viewModel and hold a dangling reference. With no sheet open the pointer is null and
// the delete does nothing.
EmailAccountManagementView::~EmailAccountManagementView()
{
    // The sheet works on the view model: it goes first.
    delete m_sheet;
}

bool EmailAccountManagementView::showsEmptyState() const
{
    return m_pages->currentWidget() == m_emptyState;
}

void EmailAccountManagementView::addAccount()
{
    // The form is cleared before the flag is raised, so a sheet opened by the flag's signal starts
    // from the cleared form. The edited account is dropped last, when the raised flag already
    // keeps the sheet presented.
    m_viewModel->resetForm();
    m_viewModel->setIsAddingAccount(true);
    m_viewModel->setEditingAccount(std::nullopt);
}

void EmailAccountManagementView::rebuildList()
{
    // takeAt() hands over the layout item, and deleting that does not delete its widget, so both
    // go separately. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const EmailAccount& account : m_viewModel->accounts()) {
        EmailAccountViewModel* viewModel = m_viewModel.get();
        // Both actions capture a copy of the account, so they do not depend on the list being
        // iterated here.
        auto* row = new AccountRow(
            account, [viewModel, account] { viewModel->loadAccountForEditing(account); },
            [viewModel, account] {
                // No confirmation; a refused deletion leaves the row and says nothing.
                viewModel->deleteAccount(account, viewModel, [](tarno::Result<void, QString>) {});
            },
            m_listPage);
        m_rows->addWidget(row);
    }
}

void EmailAccountManagementView::updateContent()
{
    // With no accounts, starting to add one already switches to the empty list behind the sheet;
    // giving up brings the invitation back. The indexes follow the order in which the constructor
    // added the pages: 0 is the empty state, 1 the list.
    const bool empty = m_viewModel->accounts().isEmpty() && !m_viewModel->isAddingAccount();
    m_pages->setCurrentIndex(empty ? 0 : 1);
}

// Compares what the view model wants with whether a sheet exists and acts only on a difference, so
// repeated signals are harmless. In addAccount() the raised flag opens the sheet; clearing the
// edited account afterwards finds it wanted and present, and changes nothing.
void EmailAccountManagementView::updateSheetPresentation()
{
    const bool presented = m_viewModel->isAddingAccount() || m_viewModel->editingAccount().has_value();
    if (presented && !m_sheet) {
        const QPointer<EmailAccountManagementView> self(this);
        m_sheet = new EmailAccountEditSheet(
            *m_viewModel,
            [self] {
                if (self)
                    self->accept();
            },
            [self] {
                if (self)
                    self->sheetDismissed();
            },
            this);
        // The sheet deletes itself on closing, and the QPointer m_sheet then turns null, which
        // allows the next presentation to create a new one.
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_sheet->open();
    } else if (!presented && m_sheet) {
        EmailAccountEditSheet* closing = m_sheet;
        // Forgotten before it is closed, so a nested call during the close finds no sheet to close
        // a second time.
        m_sheet = nullptr;
        closing->closeFromPresentation();
    }
}

// Either an adding flag or an edited account is enough to keep a sheet presented, so both must be
// cleared when the user dismisses it.
void EmailAccountManagementView::sheetDismissed()
{
    m_viewModel->setIsAddingAccount(false);
    m_viewModel->resetForm();
    m_viewModel->setEditingAccount(std::nullopt);
}

} // namespace tarno::mail
