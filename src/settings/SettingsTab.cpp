/*
 * Maps each settings tab to its title and symbol name, and finds a tab from a title by running
 * rawValue() over allSettingsTabs. A new tab needs an entry in both switches and in that array, or
 * its title cannot be turned back into a tab.
 */
#include "settings/SettingsTab.h"

namespace tarno::settings {

QStringView rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::quick: return u"快速配置";
    case SettingsTab::aiModel: return u"AI与模型";
    case SettingsTab::meeting: return u"会议与录音";
    case SettingsTab::email: return u"邮箱";
    case SettingsTab::data: return u"数据与其他";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::optional<SettingsTab> settingsTabFromRaw(QStringView raw)
{
    for (SettingsTab tab : allSettingsTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString symbolName(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::quick: return QStringLiteral("bolt.fill");
    case SettingsTab::aiModel: return QStringLiteral("cpu");
    case SettingsTab::meeting: return QStringLiteral("waveform");
    case SettingsTab::email: return QStringLiteral("envelope.fill");
    case SettingsTab::data: return QStringLiteral("folder.fill");
    }
    return {};
}

} // namespace tarno::settings
