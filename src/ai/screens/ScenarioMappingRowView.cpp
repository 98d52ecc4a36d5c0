/*
 * Lets the user choose which AI service, model and timeout one scenario uses. The constructor
 * builds the widgets once and wires them to the row model m_vm, so input travels from a widget to
 * a slot of the model. When the model signals changed, refresh copies its state back into the
 * widgets. That return path must not pass for user input, so the connections rely on signals that
 * only the user triggers, or refresh blocks them.
 */
#include "ai/screens/ScenarioMappingRowView.h"

#include "ai/screens/ScreenParts.h"
#include "preferences/L10n.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tarno::ai {
namespace {

using preferences::localized;

QLabel* subheadline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return label;
}

} // namespace

ScenarioMappingRowView::ScenarioMappingRowView(preferences::UserPreferences& preferences, AIScenario scenario,
                                               QWidget* parent)
    : QGroupBox(parent), m_vm(preferences, scenario)
{
    setObjectName(QStringLiteral("scenarioRow_") + rawValue(scenario).toString());
    setTitle(m_vm.title());
    auto* column = new QVBoxLayout(this);

    m_useDefault = new QCheckBox(localized(u"使用默认配置"), this);
    m_useDefault->setObjectName(QStringLiteral("useDefaultSwitch"));
    column->addWidget(m_useDefault);

    m_pickerRow = new QWidget(this);
    auto* pickerLine = new QHBoxLayout(m_pickerRow);
    pickerLine->setContentsMargins(0, 0, 0, 0);
    pickerLine->addWidget(new QLabel(localized(u"AI 服务"), m_pickerRow));
    m_picker = new QComboBox(m_pickerRow);
    m_picker->setObjectName(QStringLiteral("profilePicker"));
    pickerLine->addWidget(m_picker, 1);
    column->addWidget(m_pickerRow);

    m_modelBlock = new QWidget(this);
    auto* modelColumn = new QVBoxLayout(m_modelBlock);
    modelColumn->setContentsMargins(0, 0, 0, 0);
    modelColumn->setSpacing(8);
    modelColumn->addWidget(subheadline(localized(u"模型（留空使用服务默认）"), m_modelBlock));
    m_model = new QLineEdit(m_modelBlock);
    m_model->setObjectName(QStringLiteral("modelOverrideField"));
    modelColumn->addWidget(m_model);
    auto* strip = new QScrollArea(m_modelBlock);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the chip host follow the strip's size and its own layout as chips come and go; without
    // it the host would keep a fixed size of its own.
    strip->setWidgetResizable(true);
    strip->setFixedHeight(34);
    m_chipStrip = strip;
    auto* chipHost = new QWidget(strip);
    m_chips = new QHBoxLayout(chipHost);
    m_chips->setContentsMargins(0, 4, 0, 4);
    m_chips->setSpacing(8);
    strip->setWidget(chipHost);
    modelColumn->addWidget(strip);
    column->addWidget(m_modelBlock);

    m_timeoutBlock = new QWidget(this);
    auto* timeoutColumn = new QVBoxLayout(m_timeoutBlock);
    timeoutColumn->setContentsMargins(0, 0, 0, 0);
    timeoutColumn->setSpacing(4);
    auto* captionLine = new QHBoxLayout;
    captionLine->addWidget(subheadline(localized(u"超时时间（留空使用服务默认）"), m_timeoutBlock));
    captionLine->addStretch();
    m_timeoutValue = new QLabel(m_timeoutBlock);
    m_timeoutValue->setObjectName(QStringLiteral("timeoutValue"));
    captionLine->addWidget(m_timeoutValue);
    timeoutColumn->addLayout(captionLine);
    auto* sliderLine = new QHBoxLayout;
    m_timeout = new QSlider(Qt::Horizontal, m_timeoutBlock);
    m_timeout->setObjectName(QStringLiteral("timeoutSlider"));
    // Set before valueChanged is connected: raising the minimum to 4 moves the slider off its
    // initial 0, which would otherwise reach moveSlider as a choice of 2 s.
    m_timeout->setRange(4, 120); // half seconds: 2 to 60 s in steps of 0.5
    sliderLine->addWidget(m_timeout, 1);
    m_reset = new QPushButton(localized(u"重置"), m_timeoutBlock);
    m_reset->setObjectName(QStringLiteral("resetTimeoutButton"));
    m_reset->setFlat(true);
    sliderLine->addWidget(m_reset);
    timeoutColumn->addLayout(sliderLine);
    column->addWidget(m_timeoutBlock);

    m_footer = captionLabel(QString(), this);
    m_footer->setObjectName(QStringLiteral("scenarioFooter"));
    column->addWidget(m_footer);

    // clicked, activated and textEdited fire for user actions only, so setChecked, setCurrentIndex
    // and setText in refresh do not come back to the model.
    connect(m_useDefault, &QCheckBox::clicked, &m_vm, &ScenarioMappingRowModel::setUseDefault);
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { m_vm.chooseProfile(m_picker->itemData(index).toUuid()); });
    connect(m_model, &QLineEdit::textEdited, &m_vm, &ScenarioMappingRowModel::setModelOverride);
    // valueChanged fires for setValue too, so refresh has to block the slider's signals. The
    // position counts half seconds: 15 becomes 7.5 s.
    connect(m_timeout, &QSlider::valueChanged, this, [this](int halves) { m_vm.moveSlider(halves / 2.0); });
    connect(m_reset, &QPushButton::clicked, &m_vm, &ScenarioMappingRowModel::resetTimeout);
    // Connected before the first load, so that a change signalled during it already reaches the
    // widgets.
    connect(&m_vm, &ScenarioMappingRowModel::changed, this, &ScenarioMappingRowView::refresh);
    m_vm.loadCurrentBinding();
}

void ScenarioMappingRowView::showEvent(QShowEvent* event)
{
    // The binding is loaded at every show, not just at construction, because the row can be hidden
    // and shown again during its lifetime.
    m_vm.loadCurrentBinding();
    QGroupBox::showEvent(event);
}

void ScenarioMappingRowView::refresh()
{
    m_useDefault->setChecked(m_vm.useDefault());
    m_pickerRow->setVisible(m_vm.showsPicker());

    {
        const QSignalBlocker block(m_picker);
        m_picker->clear();
        const QUuid chosen = m_vm.pickerSelection();
        // -1 leaves the box without a selection when no entry carries the chosen id.
        int current = -1;
        for (const auto& entry : m_vm.pickerEntries()) {
            m_picker->addItem(entry.isDefault ? QStringLiteral("★ ") + entry.name : entry.name, entry.id);
            if (entry.id == chosen)
                current = m_picker->count() - 1;
        }
        m_picker->setCurrentIndex(current);
    }

    const bool blocks = m_vm.showsProfileBlocks();
    m_modelBlock->setVisible(blocks);
    m_timeoutBlock->setVisible(blocks);
    // Writing back identical text would still move the cursor to the end and drop the undo
    // history, which would disturb someone typing in the middle of the field.
    if (m_model->text() != m_vm.modelOverride())
        m_model->setText(m_vm.modelOverride());
    m_model->setPlaceholderText(m_vm.modelPlaceholder());

    // Removes the old chips together with the trailing stretch, which is why a stretch is added
    // again after the loop.
    clearLayout(m_chips);
    const auto chips = m_vm.chips();
    m_chipStrip->setVisible(!chips.isEmpty());
    for (const auto& chip : chips) {
        auto* button = chipButton(chip.label, chip.selected, u"border-radius: 4px; padding: 4px 8px;",
                                  m_chips->parentWidget());
        // The chip is captured by copy, since the list it comes from is gone when refresh returns.
        // Pressing it may lead back into refresh and replace this very button, so clearLayout
        // defers the deletion.
        connect(button, &QPushButton::clicked, &m_vm, [this, chip] { m_vm.pressChip(chip); });
        m_chips->addWidget(button);
    }
    m_chips->addStretch();

    m_timeoutValue->setText(m_vm.timeoutValueText());
    m_timeoutValue->setStyleSheet(m_vm.timeoutIsOverridden()
                                      ? QStringLiteral("color: palette(mid); font-size: 11px;")
                                      : QStringLiteral("color: palette(dark); font-size: 11px;"));
    {
        const QSignalBlocker block(m_timeout);
        // Converts seconds to half seconds after limiting them to the slider's range: 90 is cut to
        // 60 and gives 120. Rounding picks the nearest step, so 7.3 becomes 14.6 and then 15,
        // where truncation would give 14.
        m_timeout->setValue(int(std::lround(std::clamp(m_vm.sliderValue(), 2.0, 60.0) * 2)));
    }
    m_reset->setEnabled(m_vm.timeoutIsOverridden());

    const auto footer = m_vm.footerText();
    m_footer->setVisible(footer.has_value());
    m_footer->setText(footer.value_or(QString()));
}

} // namespace tarno::ai
