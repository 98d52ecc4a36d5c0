#pragma once

#include <QList>
#include <QWidget>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::ai {

class ScenarioMappingRowView;

// The scenario binding page: one section per scenario, in their order.
class AIScenarioMappingView final : public QWidget
{
    Q_OBJECT

public:
    explicit AIScenarioMappingView(preferences::UserPreferences& preferences, QWidget* parent = nullptr);

    const QList<ScenarioMappingRowView*>& rows() const { return m_rows; }

private:
    QList<ScenarioMappingRowView*> m_rows;
};

} // namespace tarno::ai
