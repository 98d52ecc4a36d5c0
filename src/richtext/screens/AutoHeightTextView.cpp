#include "richtext/screens/AutoHeightTextView.h"

#include "richtext/screens/DocumentHeight.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace tarno::richtext {
namespace {

// Read as the text it shows until its browser is made; from then on the
// browser, its child, reads it, and the text is not told twice.
class AccessibleTextView final : public QAccessibleWidget
{
public:
    explicit AccessibleTextView(AutoHeightTextView* view) : QAccessibleWidget(view, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* view = static_cast<const AutoHeightTextView*>(widget());
        if (view->hasBrowser())
            return t == QAccessible::Value ? QString() : QAccessibleWidget::text(t);
        const QString shown = view->toPlainText();
        if (t == QAccessible::Value)
            return shown;
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? shown : own;
    }
};

QAccessibleInterface* accessibleTextView(const QString& key, QObject* object)
{
    if (key == QLatin1StringView(AutoHeightTextView::staticMetaObject.className()) && object->isWidgetType())
        return new AccessibleTextView(static_cast<AutoHeightTextView*>(object));
    return nullptr;
}

QTextOption::WrapMode wrapMode(bool breakAnywhere)
{
    return breakAnywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap;
}

} // namespace

AutoHeightTextView::AutoHeightTextView(QWidget* parent) : QWidget(parent), m_document(new QTextDocument(this))
{
    static const bool accessible = [] {
        QAccessible::installFactory(&accessibleTextView);
        return true;
    }();
    Q_UNUSED(accessible);
    // As a text browser keeps its document: not laid out before it has a
    // width, no margin, no undo, laid out for this screen, in the view's font.
    m_document->setPageSize(QSizeF(0, 0));
    m_document->setUndoRedoEnabled(false);
    m_document->setDocumentMargin(0);
    m_document->setDefaultFont(font());
    m_document->documentLayout()->setPaintDevice(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The first move of the pointer over the text makes the browser.
    setMouseTracking(true);
    connect(m_document, &QTextDocument::contentsChanged, this, &AutoHeightTextView::contentChanged);
}

AutoHeightTextView::~AutoHeightTextView()
{
    // The browser goes first, so that it never outlives the document it
    // shows, a child of this view made before it.
    delete m_browser;
}

void AutoHeightTextView::setMenuItems(QList<MenuItem> items)
{
    m_menuItems = std::move(items);
    if (m_browser)
        m_browser->setMenuItems(m_menuItems);
}

void AutoHeightTextView::setTextColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    if (m_browser)
        m_browser->setTextColor(color);
}

void AutoHeightTextView::setPadding(int pixels)
{
    m_padding = pixels;
    if (m_browser)
        m_browser->setPadding(pixels);
    contentChanged();
}

void AutoHeightTextView::setBreakAnywhere(bool anywhere)
{
    m_breakAnywhere = anywhere;
    QTextOption option = m_document->defaultTextOption();
    option.setWrapMode(wrapMode(anywhere));
    m_document->setDefaultTextOption(option);
    if (m_browser)
        m_browser->setBreakAnywhere(anywhere);
    contentChanged();
}

QString AutoHeightTextView::toPlainText() const
{
    return m_document->toPlainText();
}

void AutoHeightTextView::setPlainText(const QString& text)
{
    if (m_browser)
        m_browser->setPlainText(text);
    else
        m_document->setPlainText(text);
}

AutoHeightTextBrowser* AutoHeightTextView::browser() const
{
    if (m_browser)
        return m_browser;
    auto* self = const_cast<AutoHeightTextView*>(this);
    auto* browser = new AutoHeightTextBrowser(self);
    // Its text area is this view's before it takes the document, which it
    // lays out at once at that width.
    browser->setGeometry(rect());
    browser->setPadding(m_padding);
    browser->setBreakAnywhere(m_breakAnywhere);
    if (testAttribute(Qt::WA_SetPalette))
        browser->setTextColor(palette().color(QPalette::Text));
    browser->setMenuItems(m_menuItems);
    browser->setDocument(m_document);
    connect(browser, &QTextBrowser::anchorClicked, self, &AutoHeightTextView::anchorClicked);
    self->setFocusProxy(browser);
    m_browser = browser;
    if (isVisible())
        browser->show();
    return browser;
}

QWidget* AutoHeightTextView::viewport() const
{
    return browser()->viewport();
}

QScrollBar* AutoHeightTextView::horizontalScrollBar() const
{
    return browser()->horizontalScrollBar();
}

void AutoHeightTextView::contentChanged()
{
    m_heights.clear();
    updateGeometry();
    update();
}

bool AutoHeightTextView::hasHeightForWidth() const
{
    return true;
}

int AutoHeightTextView::textWidth(int width) const
{
    return std::max(1, width - 2 * m_padding);
}

bool AutoHeightTextView::isLaidOutAt(int textWidth) const
{
    return m_document->pageSize().width() == textWidth;
}

int AutoHeightTextView::heightForWidth(int width) const
{
    if (const std::optional<int> known = m_heights.at(width))
        return *known;
    const double height = documentHeightAt(*m_document, textWidth(width), isVisible(), [this](QTextDocument& copy) {
        copy.setDefaultFont(m_document->defaultFont());
        copy.setDefaultTextOption(m_document->defaultTextOption());
        copy.documentLayout()->setPaintDevice(const_cast<AutoHeightTextView*>(this));
    });
    const int result = static_cast<int>(std::ceil(height)) + 2 * m_padding;
    m_heights.keep(width, result);
    return result;
}

QSize AutoHeightTextView::sizeHint() const
{
    const int w = width() > 0 ? width() : 200;
    return {w, heightForWidth(w)};
}

QSize AutoHeightTextView::minimumSizeHint() const
{
    return {20, heightForWidth(std::max(width(), 20))};
}

void AutoHeightTextView::layOutAtOwnWidth()
{
    if (width() <= 0 || isLaidOutAt(textWidth(width())))
        return;
    m_document->setTextWidth(textWidth(width()));
}

void AutoHeightTextView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_document->setDefaultFont(font());
        contentChanged();
    }
    QWidget::changeEvent(event);
}

void AutoHeightTextView::paintEvent(QPaintEvent* event)
{
    // The browser, once there, paints the text over the whole view.
    if (m_browser)
        return;
    // Painted as the browser paints its text area.
    const QRect area(m_padding, m_padding, width() - 2 * m_padding, height() - 2 * m_padding);
    const QRect clip = (event->rect() & area).translated(-m_padding, -m_padding);
    if (clip.isEmpty())
        return;
    QPainter painter(this);
    painter.translate(m_padding, m_padding);
    painter.setClipRect(clip, Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = clip;
    m_document->documentLayout()->draw(&painter, context);
}

void AutoHeightTextView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutAtOwnWidth();
    if (m_browser)
        m_browser->setGeometry(rect());
    if (heightForWidth(width()) != height())
        updateGeometry();
}

void AutoHeightTextView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The text may have been measured, and so laid out, at another width
    // while hidden.
    layOutAtOwnWidth();
}

void AutoHeightTextView::forwardMouse(QMouseEvent* event)
{
    QWidget* target = browser()->viewport();
    QMouseEvent forwarded(event->type(), target->mapFrom(this, event->position()), event->scenePosition(),
                          event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                          event->pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

// The first move over the text, or a press before any, makes the browser
// and is its; so are the moves and the release that follow a press here,
// since they come here too.
void AutoHeightTextView::mousePressEvent(QMouseEvent* event)
{
    forwardMouse(event);
}

void AutoHeightTextView::mouseMoveEvent(QMouseEvent* event)
{
    forwardMouse(event);
}

void AutoHeightTextView::mouseReleaseEvent(QMouseEvent* event)
{
    forwardMouse(event);
}

void AutoHeightTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    forwardMouse(event);
}

void AutoHeightTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QWidget* target = browser()->viewport();
    QContextMenuEvent forwarded(event->reason(), target->mapFrom(this, event->pos()), event->globalPos(),
                                event->modifiers());
    QCoreApplication::sendEvent(target, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

} // namespace tarno::richtext
