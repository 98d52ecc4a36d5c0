#include "app/SidebarItem.h"

namespace tarno::app {

QString rawValue(SidebarItem item)
{
    switch (item) {
    case SidebarItem::voiceInput: return QStringLiteral("语音输入");
    case SidebarItem::aiTodo: return QStringLiteral("AI Todo");
    case SidebarItem::diary: return QStringLiteral("日记");
    case SidebarItem::expense: return QStringLiteral("记账");
    case SidebarItem::meetingRecord: return QStringLiteral("会议记录");
    case SidebarItem::liveTranscription: return QStringLiteral("直播转录");
    case SidebarItem::videoProcessing: return QStringLiteral("视频处理");
    case SidebarItem::videoSceneAnalysis: return QStringLiteral("视频场景分析");
    case SidebarItem::aiChat: return QStringLiteral("AI Chat");
    case SidebarItem::email: return QStringLiteral("邮箱");
    case SidebarItem::intel: return QStringLiteral("情报");
    }
    return {};
}

std::optional<SidebarItem> sidebarItemFromRaw(const QString& raw)
{
    for (SidebarItem item : kAllSidebarItems) {
        if (rawValue(item) == raw)
            return item;
    }
    return std::nullopt;
}

QString iconName(SidebarItem item)
{
    switch (item) {
    case SidebarItem::voiceInput: return QStringLiteral("mic.fill");
    case SidebarItem::aiTodo: return QStringLiteral("checklist");
    case SidebarItem::diary: return QStringLiteral("book.fill");
    case SidebarItem::expense: return QStringLiteral("dollarsign.circle.fill");
    case SidebarItem::meetingRecord: return QStringLiteral("calendar.badge.clock");
    case SidebarItem::liveTranscription: return QStringLiteral("waveform.circle.fill");
    case SidebarItem::videoProcessing: return QStringLiteral("video.fill");
    case SidebarItem::videoSceneAnalysis: return QStringLiteral("waveform.path");
    case SidebarItem::aiChat: return QStringLiteral("message.fill");
    case SidebarItem::email: return QStringLiteral("envelope.fill");
    case SidebarItem::intel: return QStringLiteral("doc.text.magnifyingglass");
    }
    return {};
}

} // namespace tarno::app
