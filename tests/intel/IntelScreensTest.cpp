#include "intel/screens/FlowLayout.h"
#include "intel/screens/ResizableDivider.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tarno::intel;

namespace {

QWidget* box(QWidget* parent, int w, int h)
{
    auto* widget = new QWidget(parent);
    widget->setFixedSize(w, h);
    return widget;
}

TEST(FlowLayout, WrapsAtTheOfferedWidth)
{
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    QList<QWidget*> items;
    for (int i = 0; i < 3; ++i) {
        items.append(box(&host, 40, 20));
        flow->addWidget(items.last());
    }
    EXPECT_EQ(flow->measure(100), QSize(100, 46));
    flow->setGeometry(QRect(0, 0, 100, 46));
    EXPECT_EQ(items.at(0)->pos(), QPoint(0, 0));
    EXPECT_EQ(items.at(1)->pos(), QPoint(46, 0));
    EXPECT_EQ(items.at(2)->pos(), QPoint(0, 26));
    // No width proposal: a line 10 wide, each item on its own line.
    EXPECT_EQ(flow->measure(std::nullopt), QSize(10, 72));
}

TEST(FlowLayout, AWideSingleChildStaysOnTheFirstLine)
{
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    QWidget* wide = box(&host, 150, 20);
    flow->addWidget(wide);
    EXPECT_EQ(flow->measure(100), QSize(100, 20));
    flow->setGeometry(QRect(0, 0, 100, 20));
    EXPECT_EQ(wide->pos(), QPoint(0, 0));
}

TEST(ResizableDivider, FollowsThePointerWithinItsClamps)
{
    struct Case
    {
        double start, translation, max, expected;
    };
    const Case cases[] = {
        {200, -10, 600, 210},   // up 10 grows by 10, not by the sum of the events
        {200, -1000, 600, 600}, // H - 200
        {200, 1000, 600, 150},
        {200, -50, 100, 150}, // H < 350: always 150
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResizableDivider::draggedHeight(c.start, c.translation, 150, c.max), c.expected);
}

} // namespace
