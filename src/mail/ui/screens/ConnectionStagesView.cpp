/*
 * Stacks one row per test stage, in list order, in a column that is filled once, so a new test
 * result needs a new view.
 */
#include "mail/ui/screens/ConnectionStagesView.h"

#include "mail/ui/screens/ConnectionStageRow.h"

#include <QVBoxLayout>

namespace tarno::mail {

ConnectionStagesView::ConnectionStagesView(const QList<ConnectionTestStageResult>& stages, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("connectionStages"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const ConnectionTestStageResult& stage : stages)
        column->addWidget(new ConnectionStageRow(stage, this));
}

} // namespace tarno::mail
