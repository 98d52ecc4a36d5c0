/*
 * Maps each sidebar feature to its title and its image name, and a title back to its feature. Both
 * title lookups use one table, so the two directions cannot drift apart.
 */
#include "app/SidebarItem.h"

#include "platform/RawValues.h"

namespace tarno::app {
namespace {

constexpr auto kSidebarItemRawValues = rawValueTable<SidebarItem>({
    {SidebarItem::voiceInput, u"语音输入"},
    {SidebarItem::aiTodo, u"AI Todo"},
    {SidebarItem::diary, u"日记"},
    {SidebarItem::expense, u"记账"},
    {SidebarItem::meetingRecord, u"会议记录"},
    {SidebarItem::liveTranscription, u"直播转录"},
    {SidebarItem::videoProcessing, u"视频处理"},
    {SidebarItem::videoSceneAnalysis, u"视频场景分析"},
    {SidebarItem::aiChat, u"AI Chat"},
    {SidebarItem::email, u"邮箱"},
    {SidebarItem::intel, u"情报"},
});
// Compares the table's items with kAllSidebarItems, order included, so an entry that is missing or
// out of place stops the build.
static_assert(valuesIn(kSidebarItemRawValues) == kAllSidebarItems);

} // namespace

QString rawValue(SidebarItem item)
{
    return rawValueIn(kSidebarItemRawValues, item).toString();
}

std::optional<SidebarItem> sidebarItemFromRaw(const QString& raw)
{
    return fromRawIn(kSidebarItemRawValues, raw);
}

QString iconName(SidebarItem item)
{
    // Has no default case, so that compilers which check enum switches can point out a feature
    // without an image.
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
    // Reached only by a value outside the enum, which gets a null string.
    return {};
}

} // namespace tarno::app
