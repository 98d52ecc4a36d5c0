#include "expense/screens/EditExpenseItemView.h"

#include "expense/ExpenseStore.h"
#include "expense/ExpenseViewModel.h"
#include "expense/screens/ExpenseStyle.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "preferences/L10n.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::expense {

using preferences::localized;

EditExpenseItemView::EditExpenseItemView(const ExpenseItem& item, ExpenseViewModel& viewModel, QWidget* parent)
    : QDialog(parent), m_viewModel(viewModel), m_edit(item, viewModel.locale())
{
    setObjectName(QStringLiteral("editExpenseItem"));
    setWindowTitle(localized(u"编辑记账"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    auto* heading = expenseTextLabel(localized(u"编辑记账"), 22, QFont::Bold, QColor(), this);
    heading->setAlignment(Qt::AlignCenter);
    heading->setAccessibleName(heading->text());
    layout->addWidget(heading);
    const auto section = [&](const QString& label, QWidget* field) {
        auto* v = new QVBoxLayout;
        v->setSpacing(8);
        auto* l = expenseTextLabel(label, 15, QFont::DemiBold, QColor(), this);
        l->setAccessibleName(label);
        v->addWidget(l);
        v->addWidget(field);
        layout->addLayout(v);
    };

    m_amount = new QLineEdit(m_edit.amountText, this);
    m_amount->setObjectName(QStringLiteral("editAmount"));
    m_amount->setPlaceholderText(QStringLiteral("0.00"));
    m_amount->setAccessibleName(localized(u"金额"));
    auto* amountBox = new QWidget(this);
    auto* amountLines = new QVBoxLayout(amountBox);
    amountLines->setContentsMargins(0, 0, 0, 0);
    amountLines->setSpacing(4);
    amountLines->addWidget(m_amount);
    m_amountProblem = expenseTextLabel(QString(), 12, QFont::Normal, systemRed(), amountBox);
    m_amountProblem->setObjectName(QStringLiteral("editAmountProblem"));
    m_amountProblem->hide();
    amountLines->addWidget(m_amountProblem);
    section(localized(u"金额"), amountBox);

    auto* types = new QWidget(this);
    types->setAccessibleName(localized(u"类型"));
    auto* t = new QHBoxLayout(types);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(0);
    auto* group = new QButtonGroup(types);
    for (const ExpenseType type : allExpenseTypes()) {
        auto* b = new QToolButton(types);
        b->setCheckable(true);
        b->setText(localized(typeLabel(type)));
        b->setAccessibleName(b->text());
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setChecked(type == m_edit.type);
        group->addButton(b);
        t->addWidget(b);
        m_typeButtons.append(b);
        // The checked state, not the click, so an assistive tool's toggle
        // action changes the type too.
        connect(b, &QToolButton::toggled, this, [this, type](bool checked) {
            if (checked)
                changeType(type);
        });
    }
    section(localized(u"类型"), types);

    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("editCategory"));
    m_category->setAccessibleName(localized(u"分类"));
    section(localized(u"分类"), m_category);
    fillCategories();
    connect(m_category, &QComboBox::activated, this, [this](int index) {
        m_edit.categoryId = m_category->itemData(index).toUuid();
    });

    m_note = new QPlainTextEdit(m_edit.note, this);
    m_note->setObjectName(QStringLiteral("editNote"));
    m_note->setPlaceholderText(localized(u"备注（可选）"));
    m_note->setAccessibleName(localized(u"备注"));
    m_note->setTabChangesFocus(true);
    const int line = QFontMetrics(m_note->font()).lineSpacing();
    m_note->setMinimumHeight(line * 2 + 12);
    m_note->setMaximumHeight(line * 4 + 12);
    section(localized(u"备注"), m_note);
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] { m_edit.note = m_note->toPlainText(); });

    m_date = new QDateTimeEdit(m_edit.date.toLocalTime(), this);
    m_date->setObjectName(QStringLiteral("editDate"));
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_date->setCalendarPopup(true);
    m_date->setAccessibleName(localized(u"日期"));
    section(localized(u"日期"), m_date);
    // Minutes are what the field shows; seconds stay as they were unless
    // the user changes the date.
    connect(m_date, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) { m_edit.date = value; });

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(localized(u"取消"), this);
    m_cancel->setObjectName(QStringLiteral("editCancel"));
    m_save = new QPushButton(localized(u"保存"), this);
    m_save->setObjectName(QStringLiteral("editSave"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    connect(m_amount, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_edit.amountText = text;
        amountChanged();
    });
    connect(m_save, &QPushButton::clicked, this, &EditExpenseItemView::saveChanges);
    connect(m_cancel, &QPushButton::clicked, this, &EditExpenseItemView::cancelEditing);
    m_save->setEnabled(m_edit.canSave());
}

void EditExpenseItemView::amountChanged()
{
    const ExpenseItemEdit::AmountCheck check = m_edit.checkAmount();
    m_save->setEnabled(check.amount.has_value());
    const std::optional<QString>& problem = check.problem;
    m_amountProblem->setText(problem ? localized(*problem) : QString());
    m_amountProblem->setAccessibleName(m_amountProblem->text());
    m_amountProblem->setVisible(problem.has_value());
}

QToolButton* EditExpenseItemView::typeButton(ExpenseType type) const
{
    return m_typeButtons.value(allExpenseTypes().indexOf(type));
}

void EditExpenseItemView::changeType(ExpenseType type)
{
    if (type == m_edit.type)
        return;
    m_edit.changeType(type, m_viewModel.store());
    for (const ExpenseType t : allExpenseTypes())
        typeButton(t)->setChecked(t == type);
    fillCategories();
}

void EditExpenseItemView::fillCategories()
{
    m_category->clear();
    int selected = -1;
    for (const ExpenseCategory& c : m_viewModel.store().categoriesOfType(m_edit.type)) {
        if (hasExpenseSymbol(c.icon))
            m_category->addItem(symbolImageIcon(expenseSymbolPath(c.icon), palette().color(QPalette::WindowText), 16),
                                c.name, c.id);
        else
            m_category->addItem(c.name, c.id);
        if (c.id == m_edit.categoryId && selected < 0)
            selected = m_category->count() - 1;
    }
    // An id the type has no category for shows as no selection.
    m_category->setCurrentIndex(selected);
}

void EditExpenseItemView::saveChanges()
{
    const auto edited = m_edit.edited(QDateTime::currentDateTime());
    if (!edited)
        return;
    m_viewModel.store().updateItem(*edited);
    m_viewModel.setEditingItem(std::nullopt);
    accept();
}

void EditExpenseItemView::cancelEditing()
{
    m_viewModel.setEditingItem(std::nullopt);
    QDialog::reject();
}

void EditExpenseItemView::reject()
{
    cancelEditing();
}

} // namespace tarno::expense
