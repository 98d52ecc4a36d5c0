/*
 * Pins the sidebar's eleven entries, their order and titles, and the lookup from a title back to
 * its item. Each row's title goes through sidebarItemFromRaw() and must give the item that the
 * model reports for that row, so the list and the lookup cannot drift apart.
 */
#include "app/SidebarItem.h"
#include "app/SidebarModel.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace tarno::app;

TEST(SidebarItemTest, ElevenFeaturesInTheirOrderWithExactTitles)
{
    SidebarModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList expected{
        QStringLiteral("语音输入"), QStringLiteral("AI Todo"),  QStringLiteral("日记"),
        QStringLiteral("记账"),     QStringLiteral("会议记录"), QStringLiteral("直播转录"),
        QStringLiteral("视频处理"), QStringLiteral("视频场景分析"), QStringLiteral("AI Chat"),
        QStringLiteral("邮箱"),     QStringLiteral("情报"),
    };
    // Has to stop the test on a mismatch, because the loop uses the model's row numbers to index
    // expected.
    ASSERT_EQ(model.rowCount(), expected.size());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        EXPECT_EQ(index.data().toString(), expected.at(row));
        EXPECT_EQ(sidebarItemFromRaw(expected.at(row)), SidebarModel::itemAt(index));
        EXPECT_FALSE(index.data(SidebarModel::IconNameRole).toString().isEmpty());
    }
}

TEST(SidebarItemTest, RawValuesMatchExactly)
{
    EXPECT_EQ(sidebarItemFromRaw(QStringLiteral("AI Todo")), SidebarItem::aiTodo);
    // Case counts and, in the next check, so does a leading space: nothing is trimmed or folded
    // before the comparison.
    EXPECT_EQ(sidebarItemFromRaw(QStringLiteral("AI todo")), std::nullopt);
    EXPECT_EQ(sidebarItemFromRaw(QStringLiteral(" 日记")), std::nullopt);
    EXPECT_EQ(sidebarItemFromRaw(QString()), std::nullopt);
}
