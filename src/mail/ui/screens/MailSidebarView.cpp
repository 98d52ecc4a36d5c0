/*
 * Keeps the sidebar and the view model in step in both directions. The view model's signals run
 * updateAccounts, updateFolders and updateSelection, which refill the picker, choose the page to
 * show and select the current row. The user's moves go the other way: they ask the view model to
 * act, and its signals bring the result back here. m_applying marks selection changes made by the
 * view itself, so that userSelected doesn't take them for the user's. A press and its click on the
 * all-mail row share m_allMailShownByPress, which keeps them from acting twice.
 */
#include "mail/ui/screens/MailSidebarView.h"

#include "mail/ui/EmailViewModel.h"
#include "mail/ui/MailFolderListModel.h"
#include "mail/ui/screens/FolderRowDelegate.h"
#include "mail/ui/screens/MailStyle.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"

#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace tarno::mail {

MailSidebarView::MailSidebarView(EmailViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(u"mailSidebar"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Account section: the picker, or the no-account state.
    m_accountSection = new QStackedWidget(this);
    QWidget* noAccount = makeState(u"noAccount"_s, u"person.crop.circle.badge.plus"_s,
                                   preferences::localized(u"没有邮箱账号"));
    m_addAccount = new QPushButton(preferences::localized(u"添加账号"), noAccount);
    m_addAccount->setObjectName(u"addAccountButton"_s);
    m_addAccount->setFont(styleFont(TextStyle::subheadline));
    // makeState lays out stretch 0, symbol 1, label 2 and stretch 3, so index 3 puts the button
    // below the label and above the closing stretch; the refresh button relies on the same order.
    static_cast<QVBoxLayout*>(noAccount->layout())->insertWidget(3, m_addAccount, 0, Qt::AlignHCenter);
    // updateAccounts picks these pages by number: the no-account page must be added first, as 0,
    // and the picker's page second, as 1.
    m_accountSection->addWidget(noAccount);
    auto* pickerBox = new QWidget(m_accountSection);
    auto* pickerLayout = new QVBoxLayout(pickerBox);
    m_picker = new QComboBox(pickerBox);
    m_picker->setObjectName(u"accountPicker"_s);
    m_picker->setAccessibleName(preferences::localized(u"账号"));
    m_picker->setToolTip(preferences::localized(u"账号"));
    pickerLayout->addWidget(m_picker);
    m_accountSection->addWidget(pickerBox);
    m_accountSection->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_accountSection);
    column->addWidget(divider(this));

    // Folder section: the list or one of its three states.
    m_folderSection = new QStackedWidget(this);
    m_noSelection =
        makeState(u"noSelection"_s, u"person.crop.circle"_s, preferences::localized(u"请选择邮箱账号"));
    m_folderSection->addWidget(m_noSelection);

    m_loading = new QWidget(m_folderSection);
    m_loading->setObjectName(u"loading"_s);
    auto* loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->setSpacing(8);
    loadingColumn->addStretch();
    loadingColumn->addWidget(new BusyIndicator(16, m_loading), 0, Qt::AlignHCenter);
    const QString loadingText = preferences::localized(u"正在加载文件夹...");
    QLabel* loadingLabel =
        plainLabel(loadingText, styleFont(TextStyle::caption), secondaryColor(this), m_loading);
    loadingLabel->setAccessibleName(loadingText);
    loadingColumn->addWidget(loadingLabel, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_folderSection->addWidget(m_loading);

    m_noFolders =
        makeState(u"noFolders"_s, u"folder.badge.questionmark"_s, preferences::localized(u"没有文件夹"));
    m_refresh = new QPushButton(preferences::localized(u"刷新"), m_noFolders);
    m_refresh->setObjectName(u"refreshFoldersButton"_s);
    m_refresh->setFont(styleFont(TextStyle::subheadline));
    static_cast<QVBoxLayout*>(m_noFolders->layout())->insertWidget(3, m_refresh, 0, Qt::AlignHCenter);
    m_folderSection->addWidget(m_noFolders);

    m_list = new QListView(m_folderSection);
    m_list->setObjectName(u"folderList"_s);
    m_list->setAccessibleName(preferences::localized(u"文件夹"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view takes no ownership of a model or delegate set on it; as children of the list they
    // are deleted with it.
    m_model = new MailFolderListModel(m_list);
    m_delegate = new FolderRowDelegate(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_folderSection->addWidget(m_list);
    column->addWidget(m_folderSection, 1);

    connect(m_addAccount, &QPushButton::clicked, this, &MailSidebarView::accountManagementRequested);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (const std::optional<EmailAccount> account = m_viewModel.selectedAccount())
            m_viewModel.loadFolders(*account);
    });
    // activated comes from the user's choice, not from the refill in updateAccounts, and also when
    // the item shown is chosen again. That matters because the first account can be shown without
    // being selected.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QUuid id = m_picker->itemData(index).toUuid();
        for (const EmailAccount& account : m_viewModel.accounts()) {
            if (account.id == id) {
                m_viewModel.selectAccount(account);
                return;
            }
        }
    });
    // setModel gives the list its selection model, so this connection has to come after it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MailSidebarView::userSelected);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { rowClicked(index.row()); });
    // Mouse events go to the viewport, not to the list itself, so the filter has to sit there.
    m_list->viewport()->installEventFilter(this);

    connect(&m_viewModel, &EmailViewModel::accountsChanged, this, &MailSidebarView::updateAccounts);
    // The folder page depends on whether an account is selected, so both sections are brought up
    // to date.
    connect(&m_viewModel, &EmailViewModel::selectedAccountIdChanged, this, [this] {
        updateAccounts();
        updateFolders();
    });
    connect(&m_viewModel, &EmailViewModel::foldersChanged, this, &MailSidebarView::updateFolders);
    connect(&m_viewModel, &EmailViewModel::isLoadingFoldersChanged, this, &MailSidebarView::updateFolders);
    connect(&m_viewModel, &EmailViewModel::selectedFolderIdChanged, this, &MailSidebarView::updateSelection);
    // The view model may have been filled before this view existed, and no signal would tell of
    // that.
    updateAccounts();
    updateFolders();
}

QWidget* MailSidebarView::makeState(const QString& objectName, const QString& symbol, const QString& text)
{
    auto* state = new QWidget(this);
    state->setObjectName(objectName);
    auto* column = new QVBoxLayout(state);
    column->setSpacing(8);
    column->addStretch();
    column->addWidget(mailSymbolLabel(symbol, secondaryColor(this), 22, state), 0, Qt::AlignHCenter);
    QLabel* label =
        plainLabel(text, styleFont(TextStyle::subheadline), secondaryColor(this), state);
    label->setAccessibleName(text);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch();
    return state;
}

QString MailSidebarView::folderState() const
{
    // The object names given to the pages in the constructor are the return values here, so
    // renaming a page changes what callers see.
    return m_folderSection->currentWidget()->objectName();
}

void MailSidebarView::updateAccounts()
{
    const QList<EmailAccount>& accounts = m_viewModel.accounts();
    m_accountSection->setCurrentIndex(accounts.isEmpty() ? 0 : 1);
    // As tall as the page it shows, not as its tallest page.
    m_accountSection->setFixedHeight(m_accountSection->currentWidget()->sizeHint().height());
    m_applying = true;
    m_picker->clear();
    for (const EmailAccount& account : accounts)
        m_picker->addItem(account.displayName, account.id);
    // Shows the selected account, else the first one without selecting it.
    int shown = accounts.isEmpty() ? -1 : 0;
    // With accounts A, B and C and B selected, findData gives 1 and B is shown; an id that isn't
    // in the list gives -1 and leaves A shown.
    if (const std::optional<QUuid>& selected = m_viewModel.selectedAccountId()) {
        const int index = m_picker->findData(*selected);
        if (index >= 0)
            shown = index;
    }
    m_picker->setCurrentIndex(shown);
    m_applying = false;
}

void MailSidebarView::updateFolders()
{
    // A change of rows can disturb the list's selection, which must not reach the view model as a
    // choice. The flag is a plain bool that updateSelection sets and clears too, so this use of it
    // ends before that call.
    m_applying = true;
    m_model->setFolders(m_viewModel.folders());
    m_applying = false;
    // Having no selected account wins over the other states. The loading page is for an empty
    // model, so a list that still has folders stays in view during a reload.
    if (!m_viewModel.selectedAccountId())
        m_folderSection->setCurrentWidget(m_noSelection);
    else if (m_model->isEmpty())
        m_folderSection->setCurrentWidget(m_viewModel.isLoadingFolders() ? m_loading : m_noFolders);
    else
        m_folderSection->setCurrentWidget(m_list);
    updateSelection();
}

void MailSidebarView::updateSelection()
{
    const std::optional<QUuid>& folderId = m_viewModel.selectedFolderId();
    m_delegate->setAllMailSelected(!folderId);
    const int row = m_model->rowOf(folderId);
    // A list rebuilt under the user keeps its scroll position: only the
    // user's own moves scroll to the current row.
    m_applying = true;
    m_list->setAutoScroll(false);
    // A row already selected is left alone, so the view model's answer to the user's own click
    // doesn't set it again.
    if (row < 0)
        m_list->selectionModel()->clearSelection();
    else if (!m_list->selectionModel()->isSelected(m_model->index(row)))
        m_list->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    m_list->setAutoScroll(true);
    m_applying = false;
    // The delegate's flag isn't model data, so changing it triggers no repaint by itself.
    m_list->viewport()->update();
}

void MailSidebarView::userSelected()
{
    if (m_applying)
        return;
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    const std::optional<EmailFolder> folder =
        rows.isEmpty() ? std::nullopt : m_model->folderAt(rows.first().row());
    // The sidebar never writes the folder id itself: it asks the view model.
    if (folder) {
        m_viewModel.selectFolder(*folder);
    } else {
        m_viewModel.showAllMail();
        m_allMailShownByPress = true;
    }
}

bool MailSidebarView::eventFilter(QObject* watched, QEvent* event)
{
    // A press that moves the selection onto "所有邮件" has shown all mail
    // already; its click must not show it a second time.
    if (watched == m_list->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        m_allMailShownByPress = false;
    // The filter runs before the list handles the press, so the flag is clear by the time
    // userSelected may set it. The event is passed on, and the list still gets it.
    return QWidget::eventFilter(watched, event);
}

void MailSidebarView::rowClicked(int row)
{
    // Folder rows need nothing here: the change of selection has already reached userSelected. For
    // the all-mail row the flag is read and cleared in one step, so a skipped click doesn't affect
    // a later one.
    const auto kind =
        MailFolderListModel::RowKind(m_model->index(row).data(MailFolderListModel::KindRole).toInt());
    if (kind == MailFolderListModel::RowKind::compose) {
        Q_EMIT composeNewMailRequested();
    } else if (kind == MailFolderListModel::RowKind::allMail) {
        // A click on the entry already selected changes no selection, yet
        // still shows all mail again from its first page.
        if (!std::exchange(m_allMailShownByPress, false))
            m_viewModel.showAllMail();
    }
}

} // namespace tarno::mail
