/*
 * Keeps the editable state of one scenario's binding and derives from it the texts, picker
 * entries, chips and slider position a view shows. The constructor only connects to the settings,
 * so loadCurrentBinding has to run before the stored binding shows. Edits to the profile, model or
 * time-out change a field, store the whole binding through saveBinding and emit changed. A model
 * or time-out without an override falls back to the selected profile's own value.
 */
#include "ai/ScenarioMappingRowModel.h"

#include "ai/AIScenarioBinding.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"

#include <cmath>

namespace tarno::ai {
namespace {

// Fixed notation with one digit after the point, so 30 becomes "30.0" and 12.5 stays "12.5".
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

ScenarioMappingRowModel::ScenarioMappingRowModel(preferences::UserPreferences& preferences, AIScenario scenario,
                                                 QObject* parent)
    : QObject(parent), m_preferences(preferences), m_scenario(scenario)
{
    // Only signals a change: the fields held here stay as they are, while the getters that look up
    // a profile read the new settings when next called.
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"aiServiceProfiles" || key == u"aiScenarioBindings")
            Q_EMIT changed();
    });
}

QString ScenarioMappingRowModel::title() const
{
    return displayName(m_scenario);
}

std::optional<AIServiceProfile> ScenarioMappingRowModel::selectedProfile() const
{
    if (!m_selectedProfileId)
        return m_preferences.getDefaultProfile();
    // A chosen id that matches no stored profile yields none, not the default profile, and
    // showsProfileBlocks then hides the model and time-out blocks.
    for (const AIServiceProfile& p : m_preferences.aiServiceProfiles()) {
        if (p.id == *m_selectedProfileId)
            return p;
    }
    return std::nullopt;
}

void ScenarioMappingRowModel::loadCurrentBinding()
{
    for (const AIScenarioBinding& b : m_preferences.aiScenarioBindings()) {
        if (b.scenario != m_scenario)
            continue;
        m_useDefault = false;
        m_selectedProfileId = b.profileId;
        // An absent override becomes the empty string, the form saveBinding turns back into none.
        m_modelOverride = b.modelOverride.value_or(QString());
        m_timeoutOverride = b.timeoutOverride;
        Q_EMIT changed();
        return;
    }
    // No stored binding means the scenario follows the default, so the switch goes on and leftover
    // overrides are dropped.
    m_useDefault = true;
    const auto profile = m_preferences.getDefaultProfile();
    m_selectedProfileId = profile ? std::optional(profile->id) : std::nullopt;
    m_modelOverride.clear();
    m_timeoutOverride.reset();
    Q_EMIT changed();
}

void ScenarioMappingRowModel::setUseDefault(bool on)
{
    m_useDefault = on;
    if (!on) {
        // Without a default profile nothing is stored here; the binding is first written once
        // chooseProfile supplies an id.
        if (const auto profile = m_preferences.getDefaultProfile()) {
            m_selectedProfileId = profile->id;
            // Both overrides are stored as none, so the new binding starts with the profile's own
            // model and time-out.
            m_preferences.saveScenarioBinding({m_scenario, profile->id, std::nullopt, std::nullopt});
        }
    } else {
        // Removing the record is what keeps the switch on after a reload, because
        // loadCurrentBinding reads a missing binding as "use the default".
        m_preferences.removeScenarioBinding(m_scenario);
        m_selectedProfileId.reset();
        m_modelOverride.clear();
        m_timeoutOverride.reset();
    }
    Q_EMIT changed();
}

QList<ScenarioMappingRowModel::PickerEntry> ScenarioMappingRowModel::pickerEntries() const
{
    QList<PickerEntry> entries{{QUuid::createUuid(), preferences::localized(u"未选择"), false}};
    for (const AIServiceProfile& p : m_preferences.aiServiceProfiles())
        entries.append({p.id, p.name, p.isDefault});
    return entries;
}

QUuid ScenarioMappingRowModel::pickerSelection() const
{
    return m_selectedProfileId.value_or(QUuid::createUuid());
}

void ScenarioMappingRowModel::chooseProfile(const QUuid& id)
{
    // The overrides carry over to the new profile, since saveBinding writes them together with the
    // id.
    m_selectedProfileId = id;
    saveBinding();
    Q_EMIT changed();
}

bool ScenarioMappingRowModel::showsProfileBlocks() const
{
    return !m_useDefault && selectedProfile().has_value();
}

QString ScenarioMappingRowModel::modelPlaceholder() const
{
    const auto profile = selectedProfile();
    return preferences::localizedFormat(u"例如：%@", {profile ? profile->defaultModel : QString()});
}

void ScenarioMappingRowModel::setModelOverride(const QString& model)
{
    m_modelOverride = model;
    saveBinding();
    Q_EMIT changed();
}

QList<ScenarioMappingRowModel::Chip> ScenarioMappingRowModel::chips() const
{
    const auto profile = selectedProfile();
    if (!profile)
        return {};
    const QStringList models = recommendedModels(profile->protocolType);
    if (models.isEmpty())
        return {};
    // The first chip has an empty model, so pressing it clears the override. A typed model outside
    // the recommended list leaves all chips unselected.
    QList<Chip> out{{preferences::localized(u"使用默认"), QString(), m_modelOverride.isEmpty()}};
    for (const QString& model : models)
        out.append({model, model, m_modelOverride == model});
    return out;
}

void ScenarioMappingRowModel::pressChip(const Chip& chip)
{
    setModelOverride(chip.model);
}

QString ScenarioMappingRowModel::timeoutValueText() const
{
    if (m_timeoutOverride)
        return preferences::localizedFormat(u"%@ 秒", {oneDecimal(*m_timeoutOverride)});
    const auto profile = selectedProfile();
    return preferences::localizedFormat(u"%@ 秒（默认）", {oneDecimal(profile ? profile->timeout : 0.0)});
}

double ScenarioMappingRowModel::sliderValue() const
{
    if (m_timeoutOverride)
        return *m_timeoutOverride;
    const auto profile = selectedProfile();
    return profile ? profile->timeout : 0.0;
}

void ScenarioMappingRowModel::moveSlider(double seconds)
{
    const auto profile = selectedProfile();
    const double own = profile ? profile->timeout : 0.0;
    // Landing within 0.1 s of the profile's own time-out counts as no override, which lets the row
    // follow later changes of the profile. With a profile at 30 s, 30.05 clears the override and
    // 30.5 is kept as one.
    if (std::abs(seconds - own) < 0.1)
        m_timeoutOverride.reset();
    else
        m_timeoutOverride = seconds;
    saveBinding();
    Q_EMIT changed();
}

void ScenarioMappingRowModel::resetTimeout()
{
    m_timeoutOverride.reset();
    saveBinding();
    Q_EMIT changed();
}

std::optional<QString> ScenarioMappingRowModel::footerText() const
{
    if (m_useDefault) {
        if (const auto profile = m_preferences.getDefaultProfile())
            return preferences::localizedFormat(u"当前使用默认配置：%@ (%@)", {profile->name, profile->defaultModel});
        return preferences::localized(u"当前使用默认配置");
    }
    const auto profile = selectedProfile();
    if (!profile)
        return std::nullopt;
    // Shows the effective values: with no overrides, the profile's default model and its own
    // time-out appear.
    const QString model = m_modelOverride.isEmpty() ? profile->defaultModel : m_modelOverride;
    const double timeout = m_timeoutOverride.value_or(profile->timeout);
    return preferences::localizedFormat(u"使用配置：%@，模型：%@，超时：%@秒",
                                {profile->name, model, oneDecimal(timeout)});
}

void ScenarioMappingRowModel::saveBinding()
{
    // While the switch is on, or before a profile is chosen, edits stay in memory and no binding
    // is written.
    if (m_useDefault || !m_selectedProfileId)
        return;
    AIScenarioBinding binding{m_scenario, m_selectedProfileId, std::nullopt, m_timeoutOverride};
    // An empty model is stored as no override, so the profile's default model applies.
    if (!m_modelOverride.isEmpty())
        binding.modelOverride = m_modelOverride;
    m_preferences.saveScenarioBinding(binding);
}

} // namespace tarno::ai
