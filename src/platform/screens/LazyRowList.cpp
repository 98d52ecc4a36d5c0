#include "platform/screens/LazyRowList.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

namespace tarno {

namespace {
// Rows are built this far beyond the visible part, in viewport heights.
constexpr double kReach = 0.5;
constexpr int kFirstGuess = 80;
} // namespace

LazyRowList::LazyRowList(RowFactory factory, QWidget* parent)
    : QScrollArea(parent), m_factory(std::move(factory)), m_content(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidget(m_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_inLayout)
            layoutRows();
    });
}

void LazyRowList::setVerticalPadding(int pixels)
{
    m_padding = pixels;
    scheduleLayout();
}

void LazyRowList::setRowSpacing(int pixels)
{
    m_spacing = pixels;
    scheduleLayout();
}

void LazyRowList::setHeader(QWidget* header)
{
    delete m_header;
    m_header = header;
    if (m_header) {
        m_header->setParent(m_content);
        m_header->installEventFilter(this);
    }
    scheduleLayout();
}

int LazyRowList::heightAt(QWidget* widget, int width)
{
    const int h = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max({h, widget->minimumSizeHint().height(), 0});
}

void LazyRowList::setEntries(const std::vector<Entry>& entries)
{
    QHash<QUuid, std::size_t> at;
    at.reserve(qsizetype(m_slots.size()));
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        at.insert(m_slots[i].entry.id, i);
    std::vector<Slot> next;
    next.reserve(entries.size());
    for (const Entry& e : entries) {
        const auto found = at.constFind(e.id);
        if (found == at.constEnd()) {
            next.push_back(Slot{e});
            continue;
        }
        Slot slot = std::exchange(m_slots[*found], Slot{});
        at.erase(found);
        slot.entry = e;
        if (e.changed && slot.row) {
            if (!m_updater || !m_updater(int(next.size()), slot.row)) {
                retire(slot.row);
                slot.row = nullptr;
            }
            slot.measured = false;
        }
        next.push_back(slot);
    }
    for (const Slot& gone : m_slots)
        if (gone.row)
            retire(gone.row);
    m_slots = std::move(next);
    layoutRows();
}

QWidget* LazyRowList::builtRow(int index) const
{
    return index >= 0 && index < count() ? m_slots[std::size_t(index)].row : nullptr;
}

QList<QWidget*> LazyRowList::builtRows() const
{
    QList<QWidget*> rows;
    for (const Slot& s : m_slots)
        if (s.row)
            rows.append(s.row);
    return rows;
}

QWidget* LazyRowList::showRow(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    layoutRows();
    const Slot& slot = m_slots[std::size_t(index)];
    verticalScrollBar()->setValue(slot.top);
    layoutRows();
    return m_slots[std::size_t(index)].row;
}

int LazyRowList::heightOf(const Slot& slot) const
{
    if (slot.height >= 0)
        return slot.height;
    return m_measuredCount > 0 ? int(m_measuredTotal / m_measuredCount) : kFirstGuess;
}

void LazyRowList::scheduleLayout()
{
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_layoutPending)
                layoutRows();
        },
        Qt::QueuedConnection);
}

void LazyRowList::layoutRows()
{
    m_layoutPending = false;
    const QScopedValueRollback guard(m_inLayout, true);
    QScrollBar* bar = verticalScrollBar();
    const int width = viewport()->width();
    if (width != m_width) {
        m_width = width;
        for (Slot& s : m_slots)
            s.measured = false;
    }
    // Building rows changes heights, which moves the view: a few rounds
    // until nothing new comes into it.
    for (int round = 0; round < 4; ++round) {
        const int scroll = bar->value();
        // The row at the top of the view stays put while rows above it change.
        int anchor = -1;
        int anchorOffset = 0;
        if (scroll > 0) {
            for (std::size_t i = 0; i < m_slots.size(); ++i) {
                if (m_slots[i].top + heightOf(m_slots[i]) > scroll) {
                    anchor = int(i);
                    anchorOffset = scroll - m_slots[i].top;
                    break;
                }
            }
        }
        const int viewHeight = viewport()->height();
        const int low = scroll - int(viewHeight * kReach);
        const int high = scroll + viewHeight + int(viewHeight * kReach);
        bool built = false;
        int y = m_padding;
        if (m_header && !m_header->isHidden()) {
            const int h = heightAt(m_header, width);
            m_header->setGeometry(0, y, width, h);
            y += h + m_spacing;
        }
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            if (i > 0)
                y += m_spacing;
            Slot& s = m_slots[i];
            if (!s.row && y + heightOf(s) >= low && y <= high) {
                s.row = m_factory(int(i), m_content);
                s.row->installEventFilter(this);
                s.measured = false;
                built = true;
            }
            if (s.row && !s.measured) {
                const int measured = heightAt(s.row, width);
                if (s.height < 0) {
                    m_measuredTotal += measured;
                    ++m_measuredCount;
                }
                s.height = measured;
                s.measured = true;
            }
            s.top = y;
            if (s.row) {
                s.row->setGeometry(0, y, width, s.height);
                if (!s.row->isVisibleTo(m_content))
                    s.row->show();
            }
            y += heightOf(s);
        }
        m_content->resize(width, y + m_padding);
        if (anchor >= 0 && anchor < int(m_slots.size()))
            bar->setValue(m_slots[std::size_t(anchor)].top + anchorOffset);
        if (!built && bar->value() == scroll)
            break;
    }
}

int LazyRowList::indexOf(const QObject* row) const
{
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].row == row)
            return int(i);
    return -1;
}

void LazyRowList::retire(QWidget* row)
{
    row->removeEventFilter(this);
    row->hide();
    // A row may be the one whose click changed the list.
    row->deleteLater();
}

bool LazyRowList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header) {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent ||
            event->type() == QEvent::HideToParent)
            scheduleLayout();
        return QScrollArea::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::LayoutRequest:
        if (const int i = indexOf(watched); i >= 0) {
            m_slots[std::size_t(i)].measured = false;
            scheduleLayout();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            auto* row = static_cast<QWidget*>(watched);
            if (row->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                if (const int i = indexOf(watched); i >= 0)
                    Q_EMIT rowClicked(i);
        }
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void LazyRowList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layoutRows();
}

void LazyRowList::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    layoutRows();
}

} // namespace tarno
