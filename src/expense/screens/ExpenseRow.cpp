/*
 * Builds one row of the expense list from a copy of an item and runs its hover look and its two
 * actions. Enter and leave events switch the hover state, which shows or hides the buttons and
 * starts an animation; the animation's steps then set the panel's fill, its border and the
 * buttons' opacity. Editing hands the row's copy of the item to the view model, while deleting
 * writes a shortened item list back to the store. The labels are filled once, in the constructor,
 * so a changed item needs a new row.
 */
#include "expense/screens/ExpenseRow.h"

#include "expense/ExpenseFormat.h"
#include "expense/ExpenseStore.h"
#include "expense/ExpenseViewModel.h"
#include "expense/screens/ExpenseStyle.h"
#include "platform/IcuDates.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/StateAnimation.h"
#include "preferences/L10n.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarno::expense {

using preferences::localized;

QString ExpenseRow::dateText(const QDateTime& date, const QString& locale)
{
    // The date is shown in the system's current time zone.
    return icuDateText(date, locale, IcuStyle::medium, IcuStyle::shortStyle, QTimeZone::systemTimeZoneId());
}

ExpenseRow::ExpenseRow(const ExpenseItem& item, ExpenseViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_item(item), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("expenseRow"));
    setAttribute(Qt::WA_Hover);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The whole padded rectangle is the hover area and carries the fill.
    m_background = new RoundedPanel(Qt::transparent, 10, this);
    outer->addWidget(m_background);
    auto* layout = new QHBoxLayout(m_background);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop);

    auto* icon = expenseSymbolLabel(typeSymbol(item.type), typeColor(item.type), 20, m_background);
    icon->setFixedWidth(30);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(typeLabel(item.type));
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto* first = new QHBoxLayout;
    const QString amount = QStringLiteral("¥") + viewModel.formatAmount(item.amount);
    m_amount = expenseTextLabel(amount, 15, QFont::DemiBold, QColor(), m_background);
    m_amount->setObjectName(QStringLiteral("expenseRowAmount"));
    m_amount->setAccessibleName(amount);
    first->addWidget(m_amount);
    // An id without a category gives no chip at all: m_chip and m_category stay null, and callers
    // of their accessors have to expect that.
    if (const auto category = viewModel.store().categoryWithId(item.categoryId)) {
        auto* chip = new RoundedPanel(withOpacity(colorFromHex(category->color), 0.2), 4, m_background);
        chip->setObjectName(QStringLiteral("expenseRowChip"));
        auto* c = new QHBoxLayout(chip);
        c->setContentsMargins(6, 2, 6, 2);
        c->setSpacing(3);
        // Without this test an unknown icon name would still add an empty 11 px label and push the
        // name to the right.
        if (hasExpenseSymbol(category->icon))
            c->addWidget(expenseSymbolLabel(category->icon, expenseSecondaryColor(this), 11, chip));
        m_category = expenseTextLabel(category->name, 11, QFont::Normal, expenseSecondaryColor(this), chip);
        m_category->setAccessibleName(category->name);
        c->addWidget(m_category);
        m_chip = chip;
        first->addWidget(chip);
    }
    first->addStretch();
    lines->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(12);
    // A missing note and an empty one are treated alike: no label is made, m_note stays null and
    // the date moves to the start of the line.
    if (item.note && !item.note->isEmpty()) {
        m_note = expenseTextLabel(*item.note, 11, QFont::Normal, expenseSecondaryColor(this), m_background);
        m_note->setObjectName(QStringLiteral("expenseRowNote"));
        m_note->setAccessibleName(*item.note);
        second->addWidget(m_note);
    }
    const QString date = dateText(item.date, viewModel.locale());
    m_date = expenseTextLabel(date, 11, QFont::Normal, expenseSecondaryColor(this), m_background);
    m_date->setObjectName(QStringLiteral("expenseRowDate"));
    m_date->setAccessibleName(date);
    second->addWidget(m_date);
    second->addStretch();
    lines->addLayout(second);
    layout->addLayout(lines, 1);

    // Makes an action button that starts out hidden. The layout gives a hidden widget no room, so
    // the text lines have the full width until the row is hovered.
    const auto button = [this](const QString& symbol, const QColor& color, const QString& tip) {
        auto* b = new QToolButton(m_background);
        b->setAutoRaise(true);
        b->setFixedSize(20, 20);
        b->setIconSize(QSize(12, 12));
        b->setIcon(symbolImageIcon(expenseSymbolPath(symbol), color, 12));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setCursor(Qt::PointingHandCursor);
        b->setVisible(false);
        return b;
    };
    m_edit = button(QStringLiteral("pencil"), systemBlue(), localized(u"编辑"));
    m_edit->setObjectName(QStringLiteral("expenseRowEdit"));
    m_delete = button(QStringLiteral("trash"), systemRed(), localized(u"删除"));
    m_delete->setObjectName(QStringLiteral("expenseRowDelete"));
    layout->addWidget(m_edit, 0, Qt::AlignTop);
    layout->addWidget(m_delete, 0, Qt::AlignTop);
    // Passes the row's own copy of the item, as it was when the row was built.
    connect(m_edit, &QToolButton::clicked, this, [this] { m_viewModel.setEditingItem(m_item); });
    connect(m_delete, &QToolButton::clicked, this, &ExpenseRow::deleteItem);
    setAccessibleName(amount);
    // The fill, the border and the buttons come and go with a spring of
    // response 0.2 s and damping 0.8.
    m_hover = new StateAnimation(Motion::spring(0.2, 0.8), this);
    // showHover() casts the effect of each button without a test, so both effects have to be set
    // before the animation is connected.
    for (QToolButton* b : {m_edit, m_delete}) {
        auto* fade = new QGraphicsOpacityEffect(b);
        fade->setOpacity(0);
        b->setGraphicsEffect(fade);
    }
    connect(m_hover, &StateAnimation::amountChanged, this, &ExpenseRow::showHover);
}

qreal ExpenseRow::hoverAmount() const
{
    return m_hover->amount();
}

// Draws one step of the hover animation. At an amount of 0.5 the fill gets opacity 0.05, the
// border 0.1 and the buttons 0.5.
void ExpenseRow::showHover(qreal amount)
{
    // The spring can run past its ends: 1.05 counts as 1 and -0.02 as 0, which keeps the opacities
    // within their range.
    const qreal shown = std::clamp(amount, 0.0, 1.0);
    const QColor secondary = expenseSecondaryColor(this);
    m_background->setFill(shown > 0 ? withOpacity(secondary, 0.1 * shown) : QColor(Qt::transparent));
    // At rest the border's width is 0 as well, so no outline is left around the row.
    m_background->setBorder(withOpacity(secondary, 0.2 * shown), shown > 0 ? 1 : 0);
    for (QToolButton* b : {m_edit, m_delete})
        static_cast<QGraphicsOpacityEffect*>(b->graphicsEffect())->setOpacity(shown);
}

void ExpenseRow::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void ExpenseRow::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void ExpenseRow::setHovered(bool hovered)
{
    // Repeated calls with the same state must not start the animation again.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // The buttons become visible while their opacity is still that of the rest state; the
    // animation then fades them in.
    m_edit->setVisible(hovered);
    m_delete->setVisible(hovered);
    m_hover->setOn(hovered);
}

// Edits a copy of the store's whole item list and sets it back, so that the store can announce the
// change, then asks for a save. An id that is no longer in the list removes nothing, but the list
// is set and saved all the same.
void ExpenseRow::deleteItem()
{
    ExpenseStore& store = m_viewModel.store();
    QList<ExpenseItem> items = store.items();
    // A local copy, so the predicate depends on neither the row nor its item.
    const QUuid id = m_item.id;
    items.removeIf([&id](const ExpenseItem& i) { return i.id == id; });
    // The store's change rebuilds the list, and this row with it.
    store.setItems(std::move(items));
    store.scheduleSaveItems();
}

} // namespace tarno::expense
