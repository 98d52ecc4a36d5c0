#include "ai/screens/AIScenarioMappingView.h"

#include "ai/AIScenario.h"
#include "ai/screens/ScenarioMappingRowView.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tarno::ai {

AIScenarioMappingView::AIScenarioMappingView(preferences::UserPreferences& preferences, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aiScenarioMappingView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget(scroll);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(12);
    for (const AIScenario scenario : allScenarios) {
        auto* row = new ScenarioMappingRowView(preferences, scenario, host);
        m_rows.append(row);
        column->addWidget(row);
    }
    column->addStretch();
    scroll->setWidget(host);
    layout->addWidget(scroll);
}

} // namespace tarno::ai
