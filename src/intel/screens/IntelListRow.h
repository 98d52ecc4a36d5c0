#pragma once

#include <QStyledItemDelegate>

class QListWidgetItem;

namespace tarno::intel {

struct IntelEntry;

// A row of today's list, painted for each visible item: the summary in at
// most two lines, the first two source chips with "+N" for the rest, the
// time of day; a faint accent fill when selected. The whole row is its hit
// area.
class IntelListRow final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Role
    {
        idRole = Qt::UserRole,
        sourcesRole,
        timeRole,
    };

    explicit IntelListRow(QObject* parent = nullptr);

    // Fills an item with what the row paints; its text is the summary.
    static void setEntry(QListWidgetItem* item, const IntelEntry& entry);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Layout
    {
        QRect summary;
        int chipsTop = -1;
        QRect time;
        int height = 0;
    };
    Layout layoutFor(const QStyleOptionViewItem& option, const QModelIndex& index, int width) const;
};

} // namespace tarno::intel
