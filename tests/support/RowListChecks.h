#pragma once

// Checks that a change to one record of a long lazily built list leaves the
// other rows' widgets and the place being read alone.
#include "platform/screens/LazyRowList.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <utility>

namespace tarno::test {

struct RowsSeen
{
    // The widget as it was seen, and a guard that tells whether it lives.
    QList<std::pair<QWidget*, QPointer<QWidget>>> rows;
    QPointer<QWidget> anchor;
    int anchorY = 0;
};

// Of the rows in list order, the one `below` places under the first row
// whose top is inside the list's view; none when there is no such row.
template <class Row>
Row* rowInView(const QList<Row*>& rows, const LazyRowList& list, int below = 0)
{
    for (qsizetype i = 0; i + below < rows.size(); ++i) {
        if (rows[i]->mapTo(list.viewport(), QPoint(0, 0)).y() > 0)
            return rows[i + below];
    }
    return nullptr;
}

// The rows built now, and where the row at the top of the view stands.
inline RowsSeen seeRows(LazyRowList& list)
{
    QApplication::processEvents();
    RowsSeen seen;
    for (QWidget* row : list.builtRows()) {
        seen.rows.append(std::make_pair(row, QPointer<QWidget>(row)));
        const int y = row->mapTo(list.viewport(), QPoint(0, 0)).y();
        if (!seen.anchor && y + row->height() > 0 && row->isVisible()) {
            seen.anchor = row;
            seen.anchorY = y;
        }
    }
    return seen;
}

// Every row seen before but the ones in changed is still the same widget in
// the list, and the row at the top of the view has not moved.
inline void expectRowsKept(LazyRowList& list, const RowsSeen& before, const QList<QWidget*>& changed)
{
    QApplication::processEvents();
    QApplication::processEvents();
    const QList<QWidget*> now = list.builtRows();
    int kept = 0;
    for (const auto& [widget, row] : before.rows) {
        if (changed.contains(widget))
            continue;
        ASSERT_FALSE(row.isNull()) << "a row of an unchanged record was deleted";
        EXPECT_TRUE(now.contains(widget)) << "a row of an unchanged record left the list";
        ++kept;
    }
    EXPECT_GT(kept, 0);
    ASSERT_FALSE(before.anchor.isNull());
    if (!changed.contains(before.anchor.data())) {
        EXPECT_EQ(before.anchor->mapTo(list.viewport(), QPoint(0, 0)).y(), before.anchorY) << "the view moved";
    }
}

} // namespace tarno::test
