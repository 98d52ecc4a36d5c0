/*
 * Builds the management screen and keeps it in step with its view model. Widgets pass user input
 * to the model as calls, and the model's signals lead back to refreshStatistics, refreshList and
 * syncDialogs, which read the model's state afresh instead of patching single values. List rows
 * are built on demand from m_shown, the last filtered result, so m_shown and the list have to
 * change together. The clear confirmation opens without blocking, and its outcome arrives later
 * through a signal.
 */
#include "correction/screens/CommonMistakeManagementView.h"

#include "platform/screens/LazyRowList.h"
#include "preferences/L10n.h"
#include "correction/CommonMistakeManager.h"
#include "correction/screens/AddMistakeDialog.h"
#include "correction/screens/CommonMistakeRow.h"
#include "correction/screens/CorrectionStyle.h"
#include "correction/screens/EditMistakeDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarno::correction {
namespace {

// A sunken horizontal line, owned by the parent widget; the caller still has to place it in a
// layout.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A caption above its value, both aligned to the leading edge.
QVBoxLayout* statisticBlock(const QString& caption, QLabel* value, QWidget* parent)
{
    // Made without a parent, because the caller's addLayout takes ownership. The value label comes
    // from outside, since refreshStatistics rewrites its text later.
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    auto* label = new QLabel(caption, parent);
    applyStyle(label, TextStyle::subheadline, secondaryColor(label->palette()));
    applyStyle(value, TextStyle::title3, parent->palette().color(QPalette::WindowText));
    block->addWidget(label);
    block->addWidget(value);
    return block;
}

// Draws at half the opacity of the secondary colour: a placeholder colour with alpha 0.5 comes out
// at 0.25. The pixmap is rendered for the parent's pixel ratio, so it stays sharp on scaled
// screens.
QLabel* panelSymbol(const QString& name, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    QColor color = secondaryColor(parent->palette());
    color.setAlphaF(color.alphaF() * 0.5f);
    label->setPixmap(symbolPixmap(name, color, size, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// The page refreshList shows when the dictionary itself holds nothing. The closing stretch keeps
// symbol and texts together at the top instead of spreading them over the page.
QWidget* emptyPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("emptyPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 40, 0, 40);
    layout->setSpacing(12);
    layout->addWidget(panelSymbol(QStringLiteral("text.badge.checkmark"), 48, panel));
    auto* title = new QLabel(preferences::localized(u"暂无常错词"), panel);
    applyStyle(title, TextStyle::headline, secondaryColor(panel->palette()));
    title->setAlignment(Qt::AlignHCenter);
    auto* hint = new QLabel(preferences::localized(u"请手动添加常错词，系统会在语音转文字时自动修正"), panel);
    applyStyle(hint, TextStyle::caption, secondaryColor(panel->palette()));
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addStretch(1);
    return panel;
}

// The page for a dictionary that has entries, none of which pass the current filter.
QWidget* noMatchPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("noMatchPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(8);
    layout->addWidget(panelSymbol(QStringLiteral("magnifyingglass"), 32, panel));
    auto* title = new QLabel(preferences::localized(u"未找到匹配的常错词"), panel);
    applyStyle(title, TextStyle::subheadline, secondaryColor(panel->palette()));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addStretch(1);
    return panel;
}

// The colour reaches only the icon; a caller that wants coloured text sets the button's palette as
// well. Auto-default is switched off because a push button inside a dialog would otherwise be
// pressed by Return.
QPushButton* actionButton(const QString& text, const QString& symbol, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(symbolIcon(symbol, color), text, parent);
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

// Delegates to the constructor below, so both ways of making the view share one setup.
CommonMistakeManagementView::CommonMistakeManagementView(QWidget* parent)
    : CommonMistakeManagementView(CommonMistakeManager::shared(), parent)
{
}

CommonMistakeManagementView::CommonMistakeManagementView(CommonMistakeManager& manager, QWidget* parent)
    : QWidget(parent), m_model(manager)
{
    setObjectName(QStringLiteral("commonMistakeManagementView"));
    setWindowTitle(preferences::localized(u"常错词管理"));
    setMinimumSize(700, 500);
    // The widgets must exist before the connections below, whose handlers use them without null
    // checks.
    buildLayout();

    connect(&m_model, &CommonMistakeManagementViewModel::listChanged, this, [this] {
        refreshStatistics();
        refreshList();
    });
    connect(&m_model, &CommonMistakeManagementViewModel::enableAutoCorrectionChanged, this, [this](bool on) {
        // Setting the box would emit toggled and send the value straight back to the model; the
        // blocker stops that round trip.
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(on);
    });
    connect(&m_model, &CommonMistakeManagementViewModel::dialogsChanged, this,
            &CommonMistakeManagementView::syncDialogs);
    // Copies the model's two texts into whichever sheet is open. Either pointer may be null, hence
    // the check inside the loop.
    connect(&m_model, &CommonMistakeManagementViewModel::fieldsChanged, this, [this] {
        for (MistakeSheet* sheet : {static_cast<MistakeSheet*>(m_addDialog.data()),
                                    static_cast<MistakeSheet*>(m_editDialog.data())}) {
            if (sheet) {
                sheet->setWrong(m_model.newWrong());
                sheet->setCorrect(m_model.newCorrect());
            }
        }
    });
    // The signals only report later changes, so the first content is filled in by hand.
    refreshStatistics();
    refreshList();
}

CommonMistakeManagementView::~CommonMistakeManagementView() = default;

// Lays out the screen from top to bottom: statistics with the switch, action buttons, search and
// sort, then the stacked list area. Initial values are put into the switch and the sort picker
// before they are connected, so building the view does not write to the model.
void CommonMistakeManagementView::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(16);

    auto* stats = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("mistakeCount"));
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("totalFrequency"));
    stats->addLayout(statisticBlock(preferences::localized(u"常错词总数"), m_count, this));
    stats->addStretch(1);
    stats->addLayout(statisticBlock(preferences::localized(u"已修正次数"), m_total, this));
    stats->addStretch(1);
    m_switch = new QCheckBox(preferences::localized(u"启用自动修正"), this);
    m_switch->setObjectName(QStringLiteral("autoCorrectionSwitch"));
    // Set before the connection below, so showing the stored state does not count as a user
    // change.
    m_switch->setChecked(m_model.enableAutoCorrection());
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { m_model.setEnableAutoCorrection(on); });
    stats->addWidget(m_switch, 0, Qt::AlignVCenter);
    root->addLayout(stats);
    root->addWidget(divider(this));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_addButton = actionButton(preferences::localized(u"手动添加"), QStringLiteral("plus.circle"),
                               palette().color(QPalette::HighlightedText), this);
    m_addButton->setObjectName(QStringLiteral("addMistakeButton"));
    // The icon already has the highlighted-text colour; the palette gives the button the matching
    // highlight background and text.
    QPalette prominent = m_addButton->palette();
    prominent.setColor(QPalette::Button, palette().color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    m_addButton->setPalette(prominent);
    connect(m_addButton, &QPushButton::clicked, this, [this] { m_model.openAddDialog(); });
    m_clearButton =
        actionButton(preferences::localized(u"清空全部"), QStringLiteral("trash"), destructiveColor(), this);
    m_clearButton->setObjectName(QStringLiteral("clearAllButton"));
    QPalette red = m_clearButton->palette();
    red.setColor(QPalette::ButtonText, destructiveColor());
    m_clearButton->setPalette(red);
    connect(m_clearButton, &QPushButton::clicked, this, &CommonMistakeManagementView::confirmClearAll);
    actions->addWidget(m_addButton);
    actions->addWidget(m_clearButton);
    actions->addStretch(1);
    root->addLayout(actions);

    m_searchBar = new QWidget(this);
    m_searchBar->setObjectName(QStringLiteral("searchBar"));
    auto* search = new QHBoxLayout(m_searchBar);
    search->setContentsMargins(0, 0, 0, 0);
    m_searchField = new QLineEdit(m_searchBar);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(preferences::localized(u"搜索错误词或正确词"));
    // Routes the field's key presses through eventFilter, which swallows Return and Enter.
    m_searchField->installEventFilter(this);
    connect(m_searchField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.setSearchText(text); });
    m_sortPicker = new QComboBox(m_searchBar);
    m_sortPicker->setObjectName(QStringLiteral("sortPicker"));
    for (const SortOption option : CommonMistakeManagementViewModel::allSortOptions())
        m_sortPicker->addItem(CommonMistakeManagementViewModel::rawValue(option));
    // Has to come before the connection. Adding the first item to an empty combo box makes index 0
    // current, and a connected handler would then overwrite the model's sort option with the first
    // one.
    m_sortPicker->setCurrentIndex(
        static_cast<int>(CommonMistakeManagementViewModel::allSortOptions().indexOf(m_model.sortOption())));
    connect(m_sortPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto options = CommonMistakeManagementViewModel::allSortOptions();
        // A combo box reports index -1 when nothing is selected, and at() requires a valid index.
        // Items were added in the order of allSortOptions, so an index means the same in both.
        if (index >= 0 && index < options.size())
            m_model.setSortOption(options.at(index));
    });
    search->addWidget(m_searchField, 1);
    search->addWidget(new QLabel(preferences::localized(u"排序"), m_searchBar));
    search->addWidget(m_sortPicker);
    root->addWidget(m_searchBar);
    root->addWidget(divider(this));

    m_listArea = new QStackedWidget(this);
    m_emptyPanel = emptyPanel(m_listArea);
    m_noMatchPanel = noMatchPanel(m_listArea);
    // The factory the list calls for a row when it needs one. The index refers to m_shown as it is
    // at that moment, which is why refreshList replaces m_shown before it hands over the new
    // entries.
    m_list = new LazyRowList(
        [this](int index, QWidget* parent) {
            const CommonMistake& mistake = m_shown.at(index);
            // The callbacks capture the mistake by value. A reference into m_shown would dangle
            // once refreshList replaces the list, while a row and its callbacks may still exist.
            return new CommonMistakeRow(
                mistake, [this, mistake] { m_model.openEditDialog(mistake); },
                [this, mistake] { m_model.deleteMistake(mistake); }, parent);
        },
        m_listArea);
    m_list->setObjectName(QStringLiteral("mistakeList"));
    // The list stays between 200 and 400 pixels high; the stretch at the end of the root layout
    // takes the height that remains.
    m_list->setMinimumHeight(200);
    m_list->setMaximumHeight(400);
    m_list->setVerticalPadding(4);
    m_list->setRowSpacing(8);
    m_listArea->addWidget(m_emptyPanel);
    m_listArea->addWidget(m_noMatchPanel);
    m_listArea->addWidget(m_list);
    root->addWidget(m_listArea);
    root->addStretch(1);
}

// Returning true ends the handling of the event. Other keys, and events of other kinds, go on to
// the base class and reach the field as usual.
bool CommonMistakeManagementView::eventFilter(QObject* watched, QEvent* event)
{
    // Return in the search field does nothing, not even a dialog's default.
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Derived from the page on display, which refreshList sets, so there is no second copy of the
// state to keep in step.
CommonMistakeManagementView::ListState CommonMistakeManagementView::listState() const
{
    if (m_listArea->currentWidget() == m_emptyPanel)
        return ListState::empty;
    if (m_listArea->currentWidget() == m_noMatchPanel)
        return ListState::noMatch;
    return ListState::list;
}

QList<CommonMistakeRow*> CommonMistakeManagementView::rows() const
{
    QList<CommonMistakeRow*> rows;
    // The cast needs no check because the factory in buildLayout returns nothing but
    // CommonMistakeRow objects.
    for (QWidget* row : m_list->builtRows())
        rows.append(static_cast<CommonMistakeRow*>(row));
    return rows;
}

AddMistakeDialog* CommonMistakeManagementView::addDialog() const
{
    return m_addDialog;
}

EditMistakeDialog* CommonMistakeManagementView::editDialog() const
{
    return m_editDialog;
}

QMessageBox* CommonMistakeManagementView::confirmation() const
{
    return m_confirmation;
}

// Shows the totals from the model, not from the filtered rows. The clear button and the search bar
// disappear at a count of 0, where neither has anything to work on.
void CommonMistakeManagementView::refreshStatistics()
{
    const qsizetype count = m_model.mistakeCount();
    // The cast matches the 64-bit integer that %lld stands for, as qsizetype is narrower on 32-bit
    // platforms.
    m_count->setText(preferences::localizedFormat(u"%lld 个", {static_cast<qint64>(count)}));
    m_total->setText(preferences::localizedFormat(u"%lld 次", {m_model.totalFrequency()}));
    m_clearButton->setVisible(count > 0);
    m_searchBar->setVisible(count > 0);
}

// Brings list and page in line with the model's filter and sort order. Emptiness is judged twice:
// a count of 0 selects the empty page, while 5 entries with a search that matches none of them
// select the no-match page.
void CommonMistakeManagementView::refreshList()
{
    QList<CommonMistake> shown = m_model.filteredMistakes();
    // Compares the old rows with the new ones, so it must run while m_shown still holds the old
    // list. Only then may m_shown be replaced, and only after that may the list get its entries,
    // since its factory looks rows up in m_shown.
    const std::vector<LazyRowList::Entry> changes = lazyRowEntries(m_shown, shown);
    m_shown = std::move(shown);
    m_list->setEntries(changes);
    if (m_model.mistakeCount() == 0)
        m_listArea->setCurrentWidget(m_emptyPanel);
    else if (m_shown.isEmpty())
        m_listArea->setCurrentWidget(m_noMatchPanel);
    else
        m_listArea->setCurrentWidget(m_list);
}

namespace {

using ViewModel = CommonMistakeManagementViewModel;

// Fills a sheet from the view model and sends its edits back.
void bindSheet(MistakeSheet* sheet, ViewModel& model, void (ViewModel::*save)(), void (ViewModel::*cancel)())
{
    // Filled before the edit signals are connected, so the starting texts are not reported back as
    // edits.
    sheet->setWrong(model.newWrong());
    sheet->setCorrect(model.newCorrect());
    QObject::connect(sheet, &MistakeSheet::wrongEdited, &model, &ViewModel::setNewWrong);
    QObject::connect(sheet, &MistakeSheet::correctEdited, &model, &ViewModel::setNewCorrect);
    // Both requests only call the model. The sheet is taken down by syncDialogs once the model's
    // flag is off.
    QObject::connect(sheet, &MistakeSheet::saveRequested, &model, save);
    QObject::connect(sheet, &MistakeSheet::cancelRequested, &model, cancel);
    sheet->open();
}

template <class Sheet>
void closeSheet(QPointer<Sheet>& sheet)
{
    // The call can come from a signal of this very sheet, as when its save request makes the model
    // change its flags. Deleting it at once would destroy an object whose code is still running,
    // so it is hidden now and deleted from the event loop.
    sheet->hide();
    sheet->deleteLater();
    // A QPointer clears itself only on the actual deletion. Clearing it now lets syncDialogs open
    // a new sheet before the old one is gone.
    sheet = nullptr;
}

} // namespace

// Compares the model's flags with the sheets that exist and acts only on a difference, so repeated
// calls do no harm. A flag that is on without a sheet opens one; a sheet whose flag is off is
// closed; the two other combinations change nothing.
void CommonMistakeManagementView::syncDialogs()
{
    if (m_model.showAddDialog() && !m_addDialog) {
        // Stored before bindSheet, so a nested call already finds the sheet and does not make a
        // second one.
        m_addDialog = new AddMistakeDialog(this);
        bindSheet(m_addDialog, m_model, &ViewModel::saveAddDialog, &ViewModel::cancelAddDialog);
    } else if (!m_model.showAddDialog() && m_addDialog) {
        closeSheet(m_addDialog);
    }

    // The entry is dereferenced to build the sheet, so the flag alone is not enough to open it.
    if (m_model.showEditDialog() && m_model.editingMistake() && !m_editDialog) {
        m_editDialog = new EditMistakeDialog(*m_model.editingMistake(), this);
        bindSheet(m_editDialog, m_model, &ViewModel::saveEditDialog, &ViewModel::cancelEditDialog);
    } else if (!m_model.showEditDialog() && m_editDialog) {
        closeSheet(m_editDialog);
    }
}

// One click would lose the whole dictionary: this one asks first.
void CommonMistakeManagementView::confirmClearAll()
{
    // The number in the question is the count at the time of asking; clearAll runs only after the
    // destructive button is clicked.
    askToConfirm(preferences::localizedFormat(u"确定要清空全部 %lld 个常错词吗？",
                                      {static_cast<qint64>(m_model.mistakeCount())}),
                 preferences::localized(u"清空全部"), [this] { m_model.clearAll(); });
}

// Asks without blocking and runs the action after a click on the destructive button. Any other way
// of closing the box drops the action.
void CommonMistakeManagementView::askToConfirm(const QString& text, const QString& destructiveText,
                                               std::function<void()> action)
{
    // One question at a time: a further request is ignored, along with its action, while a box is
    // open.
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("confirmDeletion"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(preferences::localized(u"此操作无法撤销。"));
    QPushButton* destructive = box->addButton(destructiveText, QMessageBox::DestructiveRole);
    destructive->setObjectName(QStringLiteral("confirmDestructive"));
    QPushButton* cancel = box->addButton(preferences::localized(u"取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    // Cancel is both the default and the escape button, so neither Return on the fresh box nor
    // Escape can destroy anything.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // The answer is read before anything else, while the box is intact. The box is deleted later
    // because it is still emitting this signal, and m_confirmation is cleared before the action so
    // that whatever the action triggers sees no open question.
    connect(box, &QMessageBox::finished, this, [this, box, destructive, action = std::move(action)] {
        const bool confirmed = box->clickedButton() == destructive;
        box->deleteLater();
        m_confirmation = nullptr;
        if (confirmed)
            action();
    });
    m_confirmation = box;
    box->open();
}

} // namespace tarno::correction
