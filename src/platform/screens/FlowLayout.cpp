#include "platform/screens/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace tarno {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::arrange(int width, const QPoint& origin, bool place) const
{
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        const QSize size = item->sizeHint();
        if (x > 0 && x + size.width() > width) {
            y += lineHeight + m_spacing;
            x = 0;
            lineHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(origin + QPoint(x, y), size));
        lineHeight = std::max(lineHeight, size.height());
        x += size.width() + m_spacing;
    }
    return {width, y + lineHeight};
}

QSize FlowLayout::measure(std::optional<int> width) const
{
    return arrange(width.value_or(10), {}, false);
}

QSize FlowLayout::sizeHint() const
{
    const QWidget* parent = parentWidget();
    return measure(parent && parent->width() > 0 ? std::optional<int>(parent->width()) : std::nullopt);
}

QSize FlowLayout::minimumSize() const
{
    return {0, 0};
}

int FlowLayout::heightForWidth(int width) const
{
    return measure(width).height();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.width(), rect.topLeft(), true);
}

} // namespace tarno
