/*
 * Builds a small fixed-width form around one date-time editor, whose value is the only record of
 * the choice. The check box decides how much of that value is shown and, through chosenDate(), how
 * much is reported. The buttons only call the callback given at construction; closing or hiding
 * the form is left to its owner.
 */
#include "todo/screens/DueDatePickerView.h"

#include "preferences/L10n.h"
#include "todo/screens/TodoStyle.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::todo {

using preferences::localized;

DueDatePickerView::DueDatePickerView(const std::optional<QDateTime>& selectedDate, OnSelect onSelect, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dueDatePicker"));
    setFixedWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(todoTextLabel(localized(u"due.date"), 0, QFont::Normal, QColor(), this));
    m_edit = new QDateTimeEdit(selectedDate ? selectedDate->toLocalTime() : QDateTime::currentDateTime(), this);
    m_edit->setObjectName(QStringLiteral("dueDateEdit"));
    m_edit->setAccessibleName(localized(u"due.date"));
    m_edit->setCalendarPopup(true);
    dateRow->addWidget(m_edit, 1);
    layout->addLayout(dateRow);
    m_hasTime = new QCheckBox(localized(u"include.time"), this);
    m_hasTime->setObjectName(QStringLiteral("includeTime"));
    // A date passed in starts with its time shown, even when that time is midnight; without one
    // the editor starts at the current moment with the box off.
    m_hasTime->setChecked(selectedDate.has_value());
    layout->addWidget(m_hasTime);
    auto* buttons = new QHBoxLayout;
    m_clear = new QPushButton(localized(u"clear"), this);
    m_clear->setObjectName(QStringLiteral("dueDateClear"));
    m_clear->setFlat(true);
    m_ok = new QPushButton(localized(u"ok"), this);
    m_ok->setObjectName(QStringLiteral("dueDateOk"));
    m_ok->setDefault(true);
    buttons->addWidget(m_clear);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    // Called once by hand: setChecked() ran before the connection below, so no toggled signal has
    // set the display format yet.
    showParts();
    connect(m_hasTime, &QCheckBox::toggled, this, &DueDatePickerView::showParts);
    connect(m_clear, &QPushButton::clicked, this, [onSelect] { onSelect(std::nullopt); });
    connect(m_ok, &QPushButton::clicked, this, [this, onSelect] { onSelect(chosenDate()); });
}

void DueDatePickerView::showParts()
{
    // The display format only hides parts: the edited moment keeps its time.
    const QDateTime keep = m_edit->dateTime();
    m_edit->setDisplayFormat(m_hasTime->isChecked() ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
    m_edit->setDateTime(keep);
}

// With 2024-05-03 14:30 in the editor and the box off, this gives 2024-05-03 00:00 local time.
// Turning the box on again gives back 14:30, because showParts() restores the full value after
// changing the format.
QDateTime DueDatePickerView::chosenDate() const
{
    const QDateTime d = m_edit->dateTime();
    if (m_hasTime->isChecked())
        return d;
    return QDateTime(d.date(), QTime(0, 0));
}

} // namespace tarno::todo
