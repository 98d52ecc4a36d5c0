#include "intel/screens/IntelListRow.h"

#include "intel/IntelEntry.h"
#include "intel/screens/IntelStyle.h"

#include <QAbstractItemView>
#include <QListWidgetItem>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarno::intel {
namespace {

constexpr int padX = 12;
constexpr int padY = 10;
constexpr int gap = 8;

QFont summaryFont()
{
    return styleFont(TextStyle::subheadline, QFont::Medium);
}

QFont smallFont()
{
    return styleFont(TextStyle::caption2);
}

int chipHeight()
{
    return QFontMetrics(smallFont()).height() + 4;
}

const QWidget* viewOf(const QStyleOptionViewItem& option)
{
    return option.widget;
}

} // namespace

IntelListRow::IntelListRow(QObject* parent) : QStyledItemDelegate(parent) {}

void IntelListRow::setEntry(QListWidgetItem* item, const IntelEntry& entry)
{
    item->setText(entry.summary);
    item->setData(idRole, entry.id);
    item->setData(sourcesRole, entry.sources);
    item->setData(timeRole, intelTimeText(entry.date));
}

IntelListRow::Layout IntelListRow::layoutFor(const QStyleOptionViewItem&, const QModelIndex& index, int width) const
{
    Layout layout;
    const int inner = std::max(1, width - 2 * padX);
    const QFontMetrics summary(summaryFont());
    const QRect wrapped = summary.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap,
                                               index.data(Qt::DisplayRole).toString());
    const int summaryHeight = std::min(wrapped.height(), 2 * summary.lineSpacing());
    int y = padY;
    layout.summary = QRect(padX, y, inner, std::max(summaryHeight, summary.height()));
    y = layout.summary.bottom() + 1 + gap;
    if (!index.data(sourcesRole).toStringList().isEmpty()) {
        layout.chipsTop = y;
        y += chipHeight() + gap;
    }
    layout.time = QRect(padX, y, inner, QFontMetrics(smallFont()).height());
    layout.height = layout.time.bottom() + 1 + padY;
    return layout;
}

QSize IntelListRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row takes the list's width; the option carries none when asked.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view && view->viewport()->width() > 0 ? view->viewport()->width()
                      : option.rect.width() > 0             ? option.rect.width()
                                                            : 300;
    return {width, layoutFor(option, index, width).height};
}

void IntelListRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* view = viewOf(option);
    const Layout layout = layoutFor(option, index, option.rect.width());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(option.rect.topLeft());
    if (option.state & QStyle::State_Selected) {
        QPainterPath background;
        background.addRoundedRect(QRectF(0, 0, option.rect.width(), option.rect.height()), 8, 8);
        painter->fillPath(background, chat::withOpacity(accentColor(view), 0.15));
    }

    painter->setFont(summaryFont());
    painter->setPen(primaryColor(view));
    painter->drawText(layout.summary, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                      index.data(Qt::DisplayRole).toString());

    if (layout.chipsTop >= 0) {
        const ShownSources shown = shownSources(index.data(sourcesRole).toStringList(), 2);
        const QFontMetrics small(smallFont());
        painter->setFont(smallFont());
        int x = padX;
        for (const QString& chip : shown.chips) {
            const int w = small.horizontalAdvance(chip) + 12;
            const QRectF box(x, layout.chipsTop, w, chipHeight());
            QPainterPath path;
            path.addRoundedRect(box, 4, 4);
            painter->fillPath(path, chat::withOpacity(accentColor(view), 0.2));
            painter->setPen(primaryColor(view));
            painter->drawText(box, Qt::AlignCenter, chip);
            x += w + 4;
        }
        if (!shown.more.isEmpty()) {
            painter->setPen(secondaryColor(view));
            painter->drawText(QRect(x, layout.chipsTop, small.horizontalAdvance(shown.more) + 2, chipHeight()),
                              Qt::AlignLeft | Qt::AlignVCenter, shown.more);
        }
    }

    painter->setFont(smallFont());
    painter->setPen(secondaryColor(view));
    painter->drawText(layout.time, Qt::AlignLeft | Qt::AlignTop, index.data(timeRole).toString());
    painter->restore();
}

} // namespace tarno::intel
