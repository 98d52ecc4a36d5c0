#pragma once

#include "todo/AITodoPriority.h"

#include <QList>
#include <QWidget>

#include <functional>

class QToolButton;

namespace tarno::todo {

// The four priorities, a check mark on the selected one; a click reports
// its priority (the selected one too). Changes nothing itself.
class PriorityPickerView final : public QWidget
{
    Q_OBJECT

public:
    PriorityPickerView(AITodoPriority selectedPriority, std::function<void(AITodoPriority)> onSelect,
                       QWidget* parent = nullptr);
    const QList<QToolButton*>& rows() const { return m_rows; }

private:
    QList<QToolButton*> m_rows;
};

} // namespace tarno::todo
