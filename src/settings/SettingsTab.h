#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tarno::settings {

// The settings sheet's tabs in the order of its tab bar; the raw value is
// also the visible title.
enum class SettingsTab
{
    quick,
    aiModel,
    meeting,
    email,
    data,
};

inline constexpr std::array allSettingsTabs{SettingsTab::quick, SettingsTab::aiModel, SettingsTab::meeting,
                                            SettingsTab::email, SettingsTab::data};

QStringView rawValue(SettingsTab tab);
std::optional<SettingsTab> settingsTabFromRaw(QStringView raw);
// The symbol's name ("bolt.fill" …).
QString symbolName(SettingsTab tab);

} // namespace tarno::settings
