/*
 * Declares a group box that owns the row model for one scenario and keeps pointers to the widgets
 * that refresh has to update.
 */
#pragma once

#include "ai/ScenarioMappingRowModel.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace tarno::ai {

// One scenario's section of the binding page.
class ScenarioMappingRowView final : public QGroupBox
{
    Q_OBJECT

public:
    ScenarioMappingRowView(preferences::UserPreferences& preferences, AIScenario scenario, QWidget* parent = nullptr);

    ScenarioMappingRowModel& viewModel() { return m_vm; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    // Held by value, so it lives exactly as long as the row and must not be used after it.
    ScenarioMappingRowModel m_vm;
    // The widgets from here on belong to Qt's parent tree, which deletes them with the row.
    QCheckBox* m_useDefault;
    QWidget* m_pickerRow;
    QComboBox* m_picker;
    QWidget* m_modelBlock;
    QLineEdit* m_model;
    QWidget* m_chipStrip;
    QHBoxLayout* m_chips;
    QWidget* m_timeoutBlock;
    QLabel* m_timeoutValue;
    QSlider* m_timeout;
    QPushButton* m_reset;
    QLabel* m_footer;
};

} // namespace tarno::ai
