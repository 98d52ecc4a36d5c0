#include "richtext/screens/MarkdownStackView.h"

#include "richtext/screens/MarkdownElementView.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWidgetItem>

#include <algorithm>
#include <utility>

namespace tarno::richtext {
namespace {

using Kind = MarkdownElementType::Kind;

// Roughly what an element's view takes before it is built: 14-pixel text of
// about 8 pixels a character on 20-pixel lines. Only the scroll bar and the
// place of later elements depend on it until the element comes into view.
int estimatedHeight(const MarkdownElement& element, int width)
{
    const qsizetype perLine = std::max(1, width / 8);
    auto textHeight = [perLine](const QString& text) {
        return static_cast<int>(text.size() / perLine + 1) * 20;
    };
    switch (element.type.kind()) {
    case Kind::heading:
        return 40;
    case Kind::paragraph:
        return textHeight(element.content);
    case Kind::blockquote:
        return textHeight(element.content) + 8;
    case Kind::codeBlock:
        return static_cast<int>(element.content.count(u'\n') + 1) * 18 + 48;
    case Kind::bulletList:
    case Kind::numberedList:
    case Kind::checkboxList: {
        int height = 0;
        if (element.children) {
            for (const MarkdownElement& item : std::as_const(*element.children))
                height += textHeight(item.content) + 4;
        }
        return height;
    }
    case Kind::table:
        return static_cast<int>(element.type.rows().size() + 1) * 32;
    case Kind::latexBlock:
        return 80;
    case Kind::image:
        return 200;
    case Kind::link:
        return 20;
    case Kind::horizontalRule:
        return 17;
    }
    return 20;
}

// The layout item of a view about to be shown: sized as it will be once
// shown, while a layout would still count it as hidden and empty.
class ShowingItem final : public QWidgetItem
{
public:
    using QWidgetItem::QWidgetItem;
    bool isEmpty() const override { return false; }
};

// The width of a widget a box layout sizes without asking it: one of fixed
// width, or of fixed width policy (a label, a button), taken at its hint.
// -1 for any other.
int fixedWidthOf(QLayoutItem* item)
{
    QWidget* widget = item->widget();
    if (!widget)
        return -1;
    if (widget->minimumWidth() == widget->maximumWidth())
        return widget->minimumWidth();
    if (widget->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed)
        return widget->sizeHint().width();
    return -1;
}

void presetWidths(QLayout* layout, int width);

// Gives a widget the width a layout will most likely give it, before any
// layout has: a text measured for its size hint is then laid out at its
// own width from the start, not first at the default width of a new
// widget. A wrong guess only costs that text another layout.
void presetWidth(QWidget* widget, int width)
{
    width = std::clamp(width, widget->minimumWidth(), widget->maximumWidth());
    if (width <= 0)
        return;
    widget->resize(width, widget->height());
    if (QLayout* layout = widget->layout())
        presetWidths(layout, widget->contentsRect().width());
}

void presetWidths(QLayout* layout, int width)
{
    const QMargins margins = layout->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    auto give = [](QLayoutItem* item, int w) {
        if (item->alignment() & Qt::AlignHorizontal_Mask)
            return;
        if (QWidget* widget = item->widget())
            presetWidth(widget, w);
        else if (QLayout* nested = item->layout())
            presetWidths(nested, w);
    };
    auto* box = qobject_cast<QBoxLayout*>(layout);
    if (!box)
        return;
    if (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop) {
        for (int i = 0; i < box->count(); ++i)
            give(box->itemAt(i), inner);
        return;
    }
    // In a row, one item takes what the others of fixed width leave.
    int rest = inner - std::max(0, box->count() - 1) * box->spacing();
    QLayoutItem* filling = nullptr;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem* item = box->itemAt(i);
        const int fixed = fixedWidthOf(item);
        if (fixed >= 0) {
            rest -= fixed;
        } else if (!filling) {
            filling = item;
        } else {
            return;
        }
    }
    if (filling)
        give(filling, rest);
}

} // namespace

MarkdownStackView::MarkdownStackView(QList<MarkdownElement> elements, bool isTransparentBackground,
                                     QWidget* parent)
    : QWidget(parent), m_elements(std::move(elements)), m_isTransparentBackground(isTransparentBackground),
      m_views(static_cast<size_t>(m_elements.size()), nullptr)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Growing or shrinking below what shows (as estimates give way to real
    // heights) repaints nothing that shows.
    setAttribute(Qt::WA_StaticContents);
}

MarkdownElementView* MarkdownStackView::elementView(qsizetype index) const
{
    return index >= 0 && index < m_elements.size() ? m_views[static_cast<size_t>(index)] : nullptr;
}

qsizetype MarkdownStackView::builtCount() const
{
    return std::count_if(m_views.begin(), m_views.end(), [](const MarkdownElementView* v) { return v; });
}

int MarkdownStackView::elementHeight(qsizetype index, int width) const
{
    if (MarkdownElementView* view = m_views[static_cast<size_t>(index)]) {
        const ShowingItem item(view);
        return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
    }
    // An estimate depends on the width only: worked out once per width.
    if (width != m_estimatedWidth) {
        m_estimatedWidth = width;
        m_estimates.assign(m_elements.size(), -1);
    }
    int& estimate = m_estimates[static_cast<size_t>(index)];
    if (estimate < 0)
        estimate = estimatedHeight(m_elements.at(index), width);
    return estimate;
}

bool MarkdownStackView::hasHeightForWidth() const
{
    return true;
}

int MarkdownStackView::heightForWidth(int width) const
{
    if (width == m_cachedWidth)
        return m_cachedHeight;
    int height = 0;
    for (qsizetype i = 0; i < m_elements.size(); ++i)
        height += elementHeight(i, width) + (i > 0 ? spacing : 0);
    m_cachedWidth = width;
    m_cachedHeight = height;
    return height;
}

QSize MarkdownStackView::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize MarkdownStackView::minimumSizeHint() const
{
    return {0, 0};
}

bool MarkdownStackView::event(QEvent* event)
{
    // A view's size changed (a page reported its height, an image arrived).
    if (event->type() == QEvent::LayoutRequest) {
        m_cachedWidth = -1;
        updateGeometry();
        buildAndPlace();
    }
    return QWidget::event(event);
}

void MarkdownStackView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchScrollArea();
    buildAndPlace();
}

void MarkdownStackView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    buildAndPlace();
}

bool MarkdownStackView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_scrollArea && watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        buildAndPlace();
    return QWidget::eventFilter(watched, event);
}

void MarkdownStackView::watchScrollArea()
{
    QAbstractScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QAbstractScrollArea*>(w);
    if (area == m_scrollArea)
        return;
    if (m_scrollArea) {
        m_scrollArea->viewport()->removeEventFilter(this);
        m_scrollArea->verticalScrollBar()->disconnect(this);
    }
    m_scrollArea = area;
    if (area) {
        area->viewport()->installEventFilter(this);
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildAndPlace(); });
    }
}

QRect MarkdownStackView::visibleArea() const
{
    if (!m_scrollArea)
        return QRect(0, 0, width(), QWIDGETSIZE_MAX);
    const QWidget* viewport = m_scrollArea->viewport();
    return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
}

void MarkdownStackView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    m_hasPainted = true;
    if (m_aheadWanted)
        scheduleAhead();
}

void MarkdownStackView::scheduleAhead()
{
    if (m_aheadScheduled)
        return;
    m_aheadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_aheadScheduled = false;
        buildAndPlace(true);
    });
}

void MarkdownStackView::buildAndPlace(bool ahead)
{
    if (!isVisible() || width() <= 0)
        return;
    const int w = width();
    const QRect visible = visibleArea();
    const QRect margin = visible.adjusted(0, -buildMargin, 0, buildMargin);
    auto within = [](const QRect& area, int top, int height) {
        return top <= area.bottom() && top + height >= area.top();
    };
    // A view built here takes its own height at once, so the elements after
    // it are placed (and tested for being in view) where they now are.
    bool built = false;
    bool wanted = false;
    int y = 0;
    for (qsizetype i = 0; i < m_elements.size(); ++i) {
        MarkdownElementView*& view = m_views[static_cast<size_t>(i)];
        bool isNew = false;
        if (const int guess = view ? 0 : elementHeight(i, w); !view && within(margin, y, guess)) {
            if (ahead || within(visible, y, guess)) {
                view = new MarkdownElementView(m_elements.at(i), m_isTransparentBackground, this);
                presetWidth(view, w);
                isNew = true;
                built = true;
            } else {
                wanted = true;
            }
        }
        const int h = elementHeight(i, w);
        if (view)
            view->setGeometry(0, y, w, h);
        // Shown once placed, so its texts are laid out at their own width only.
        if (isNew)
            view->show();
        y += h + spacing;
    }
    // The margin waits for the first paint of what is in view; once that is
    // out, for the next turn of the event loop.
    m_aheadWanted = wanted;
    if (wanted && m_hasPainted)
        scheduleAhead();
    if (built) {
        m_cachedWidth = -1;
        updateGeometry();
    }
}

} // namespace tarno::richtext
