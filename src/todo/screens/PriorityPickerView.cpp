/*
 * Builds a fixed-width list with one flat button for each entry of allPriorities, its title and
 * check mark being child labels in a layout inside the button. The constructor does all the work:
 * a click only calls onSelect and leaves the check mark where it is, so showing another selection
 * takes a new view.
 */
#include "todo/screens/PriorityPickerView.h"

#include "platform/SystemColors.h"
#include "todo/screens/TodoStyle.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::todo {

PriorityPickerView::PriorityPickerView(AITodoPriority selectedPriority, std::function<void(AITodoPriority)> onSelect,
                                       QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("priorityPicker"));
    setFixedWidth(200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    for (AITodoPriority priority : allPriorities) {
        auto* row = new QToolButton(this);
        row->setObjectName(QStringLiteral("priority.") + rawValue(priority));
        row->setAutoRaise(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->setStyleSheet(QStringLiteral("QToolButton { border: none; text-align: left; padding: 2px 0; }"));
        row->setAccessibleName(displayName(priority));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* title = todoTextLabel(displayName(priority), 0, QFont::Normal, QColor(), row);
        // Mouse events pass through the label to the row, so that the text acts as part of the
        // button.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(title);
        rowLayout->addStretch();
        if (priority == selectedPriority) {
            auto* check = todoSymbolLabel(QStringLiteral("checkmark"), systemBlue(), 14, row);
            check->setAttribute(Qt::WA_TransparentForMouseEvents);
            rowLayout->addWidget(check);
        }
        // A tool button sizes itself by its own text and icon, none of which is set here, and not
        // by the layout inside it. Without this minimum the title could be cut off: a title 16
        // high gives a row of at least 20.
        row->setMinimumHeight(title->sizeHint().height() + 4);
        layout->addWidget(row);
        m_rows.append(row);
        // Each row keeps its own copy of onSelect and calls it unchecked, so it must not be empty.
        connect(row, &QToolButton::clicked, this, [onSelect, priority] { onSelect(priority); });
    }
}

} // namespace tarno::todo
