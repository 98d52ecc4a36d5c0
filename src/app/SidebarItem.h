#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tarno::app {

// The features of the main window's sidebar, in the sidebar's order.
enum class SidebarItem
{
    voiceInput,
    aiTodo,
    diary,
    expense,
    meetingRecord,
    liveTranscription,
    videoProcessing,
    videoSceneAnalysis,
    aiChat,
    email,
    intel,
};

inline constexpr std::array<SidebarItem, 11> kAllSidebarItems = {
    SidebarItem::voiceInput,    SidebarItem::aiTodo,           SidebarItem::diary,
    SidebarItem::expense,       SidebarItem::meetingRecord,    SidebarItem::liveTranscription,
    SidebarItem::videoProcessing, SidebarItem::videoSceneAnalysis, SidebarItem::aiChat,
    SidebarItem::email,         SidebarItem::intel,
};

// The title the sidebar shows; shown as it stands, never translated.
QString rawValue(SidebarItem item);
// Exactly one of the eleven titles, case-sensitive.
std::optional<SidebarItem> sidebarItemFromRaw(const QString& raw);
// The symbol name of the item's image.
QString iconName(SidebarItem item);

} // namespace tarno::app
