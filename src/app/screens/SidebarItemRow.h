#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTimer>

namespace tarno::app {

// Paints one sidebar row: the symbol and the title, a rounded accent fill
// when selected and a faint one under the pointer; the icon bounces once
// when its row gains or loses the selection.
class SidebarItemRow final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SidebarItemRow(QWidget* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void bounce(int row);

private:
    qreal bounceScale(int row) const;

    QWidget* m_view;
    QHash<int, QElapsedTimer> m_bounces;
    QTimer m_frame;
};

} // namespace tarno::app
