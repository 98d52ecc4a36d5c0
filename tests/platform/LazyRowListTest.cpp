// The lazily built row list: rows come into being as they come into view,
// an update rebuilds only the rows it changed, and rows that change height
// move those below without moving the one being read.
#include "platform/screens/LazyRowList.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

using tarno::LazyRowList;

namespace {

struct Item
{
    QUuid id = QUuid::createUuid();
    QString text;
    bool operator==(const Item&) const = default;
};

QList<Item> items(int n)
{
    QList<Item> list;
    for (int i = 0; i < n; ++i)
        list.append({QUuid::createUuid(), QStringLiteral("第 %1 条").arg(i)});
    return list;
}

class LazyRowListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list = std::make_unique<LazyRowList>([this](int index, QWidget* parent) {
            ++built;
            auto* row = new QWidget(parent);
            auto* layout = new QVBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* label = new QLabel(shown.at(index).text, row);
            label->setObjectName(QStringLiteral("text"));
            label->setFixedHeight(40);
            layout->addWidget(label);
            row->setProperty("id", shown.at(index).id);
            return row;
        });
        list->resize(400, 400);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }

    void show(const QList<Item>& next)
    {
        const auto entries = tarno::lazyRowEntries(shown, next);
        shown = next;
        list->setEntries(entries);
    }
    QString textOf(QWidget* row) const { return row->findChild<QLabel*>(QStringLiteral("text"))->text(); }

    QList<Item> shown;
    int built = 0;
    std::unique_ptr<LazyRowList> list;
};

TEST_F(LazyRowListTest, OnlyRowsNearTheViewAreBuiltAndScrollingBuildsTheRest)
{
    show(items(1000));
    EXPECT_EQ(list->count(), 1000);
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 30) << "a 400-high view of 40-high rows";
    EXPECT_EQ(list->widget()->height(), 1000 * 40);
    EXPECT_EQ(list->builtRow(999), nullptr);

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QWidget* last = list->builtRow(999);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(textOf(last), QStringLiteral("第 999 条"));
    EXPECT_EQ(last->geometry().bottom() + 1, list->widget()->height());
    EXPECT_LT(built, 60) << "the rows between were skipped";
}

TEST_F(LazyRowListTest, AnUpdateRebuildsOnlyTheRowsThatChanged)
{
    show(items(50));
    const QList<QWidget*> before = list->builtRows();
    ASSERT_GE(before.size(), 3);
    built = 0;

    QList<Item> next = shown;
    next[1].text = QStringLiteral("改过的");
    show(next);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(list->builtRow(0), before[0]);
    EXPECT_NE(list->builtRow(1), before[1]);
    EXPECT_EQ(textOf(list->builtRow(1)), QStringLiteral("改过的"));
    EXPECT_EQ(list->builtRow(2), before[2]);

    // A new one on top, one removed: the others keep their rows and move.
    built = 0;
    QWidget* second = list->builtRow(2);
    next.prepend({QUuid::createUuid(), QStringLiteral("最新")});
    next.removeAt(1);
    show(next);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(textOf(list->builtRow(0)), QStringLiteral("最新"));
    EXPECT_EQ(list->builtRow(2), second);
    EXPECT_EQ(second->y(), 2 * 40);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list->widget()->findChildren<QLabel*>(QStringLiteral("text")).size(), list->builtRows().size())
        << "the replaced rows are gone";
}

TEST_F(LazyRowListTest, AnUpdaterKeepsAChangedRowAndItsFocus)
{
    show(items(50));
    QList<int> asked;
    list->setRowUpdater([&](int index, QWidget* row) {
        asked.append(index);
        if (shown.at(index).text == QStringLiteral("重建"))
            return false;
        row->findChild<QLabel*>(QStringLiteral("text"))->setText(shown.at(index).text);
        return true;
    });
    QWidget* second = list->builtRow(1);
    second->setFocusPolicy(Qt::StrongFocus);
    second->setFocus();
    built = 0;

    // Row 1 moves to index 2 below a new first row and changes its text.
    QList<Item> next = shown;
    next[1].text = QStringLiteral("就地改");
    next.prepend({QUuid::createUuid(), QStringLiteral("最新")});
    show(next);
    EXPECT_EQ(asked, QList<int>{2}) << "asked with the row's new index, for the changed row only";
    EXPECT_EQ(list->builtRow(2), second);
    EXPECT_EQ(textOf(second), QStringLiteral("就地改"));
    EXPECT_TRUE(second->hasFocus() || !list->isActiveWindow());
    EXPECT_EQ(built, 1) << "only the new row was built";

    // An updater that declines: the row is built again.
    next[2].text = QStringLiteral("重建");
    show(next);
    EXPECT_NE(list->builtRow(2), second);
    EXPECT_EQ(textOf(list->builtRow(2)), QStringLiteral("重建"));
}

TEST_F(LazyRowListTest, ARowThatGrowsMovesTheRowsBelowButNotTheOneInView)
{
    show(items(100));
    QWidget* first = list->builtRow(0);
    first->findChild<QLabel*>()->setFixedHeight(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->builtRow(1)->y() == 100; }, 2000));
    EXPECT_EQ(first->height(), 100);

    // Reading row 50: row 0 shrinks above it, row 50 stays at the top of the view.
    QWidget* reading = list->showRow(50);
    ASSERT_NE(reading, nullptr);
    const int offset = reading->y() - list->verticalScrollBar()->value();
    first->findChild<QLabel*>()->setFixedHeight(40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->builtRow(1)->y() == 40; }, 2000));
    EXPECT_EQ(reading->y() - list->verticalScrollBar()->value(), offset);
}

TEST_F(LazyRowListTest, AClickOnARowNamesIt)
{
    show(items(5));
    std::vector<int> clicked;
    QObject::connect(list.get(), &LazyRowList::rowClicked, list.get(), [&](int i) { clicked.push_back(i); });
    QWidget* row = list->builtRow(3);
    QTest::mouseClick(row->findChild<QLabel*>(), Qt::LeftButton);
    EXPECT_EQ(clicked, std::vector<int>{3});
}

} // namespace
