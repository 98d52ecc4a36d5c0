#pragma once

#include "ai/AIScenario.h"
#include "ai/AIServiceProfile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::ai {

// One scenario's row of the binding page: the default switch, the profile,
// the model and the time-out chosen for it. Every edit is stored at once.
class ScenarioMappingRowModel final : public QObject
{
    Q_OBJECT

public:
    struct PickerEntry
    {
        QUuid id;
        QString name;
        bool isDefault = false;
    };
    struct Chip
    {
        QString label;
        // Empty for "使用默认".
        QString model;
        bool selected = false;
    };

    // preferences must outlive the row.
    ScenarioMappingRowModel(preferences::UserPreferences& preferences, AIScenario scenario,
                            QObject* parent = nullptr);

    AIScenario scenario() const { return m_scenario; }
    QString title() const;

    bool useDefault() const { return m_useDefault; }
    std::optional<QUuid> selectedProfileId() const { return m_selectedProfileId; }
    QString modelOverride() const { return m_modelOverride; }
    std::optional<double> timeoutOverride() const { return m_timeoutOverride; }
    // The chosen profile; the default profile while none is chosen.
    std::optional<AIServiceProfile> selectedProfile() const;

    // Reads the stored binding; stores nothing.
    void loadCurrentBinding();
    // The user flipped "使用默认配置".
    void setUseDefault(bool on);

    bool showsPicker() const { return !m_useDefault; }
    // "未选择" (a fresh id that matches no profile), then every profile.
    QList<PickerEntry> pickerEntries() const;
    // The id the picker shows as chosen; a fresh one while none is chosen.
    QUuid pickerSelection() const;
    void chooseProfile(const QUuid& id);

    // The model and time-out blocks.
    bool showsProfileBlocks() const;
    QString modelPlaceholder() const;
    void setModelOverride(const QString& model);
    // "使用默认", then the selected profile's recommended models; none when
    // its kind recommends none.
    QList<Chip> chips() const;
    void pressChip(const Chip& chip);
    QString timeoutValueText() const;
    bool timeoutIsOverridden() const { return m_timeoutOverride.has_value(); }
    double sliderValue() const;
    void moveSlider(double seconds);
    void resetTimeout();

    // None when the switch is off and no profile is chosen.
    std::optional<QString> footerText() const;

Q_SIGNALS:
    void changed();

private:
    void saveBinding();

    preferences::UserPreferences& m_preferences;
    AIScenario m_scenario;
    std::optional<QUuid> m_selectedProfileId;
    QString m_modelOverride;
    std::optional<double> m_timeoutOverride;
    bool m_useDefault = true;
};

} // namespace tarno::ai
