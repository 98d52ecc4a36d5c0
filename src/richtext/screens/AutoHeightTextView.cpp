#include "richtext/screens/AutoHeightTextView.h"

#include "preferences/L10n.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>

namespace tarno::richtext {

void copyToClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

AutoHeightTextView::MenuItem copyMenuItem(QString text)
{
    return {preferences::localized(u"复制"), QKeySequence::Copy, [text = std::move(text)] { copyToClipboard(text); }};
}

AutoHeightTextView::AutoHeightTextView(QWidget* parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WordWrap);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(document(), &QTextDocument::contentsChanged, this, &AutoHeightTextView::contentChanged);
}

void AutoHeightTextView::setMenuItems(QList<MenuItem> items)
{
    m_menuItems = std::move(items);
}

void AutoHeightTextView::setTextColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void AutoHeightTextView::setPadding(int pixels)
{
    setViewportMargins(pixels, pixels, pixels, pixels);
    contentChanged();
}

void AutoHeightTextView::setBreakAnywhere(bool anywhere)
{
    setWordWrapMode(anywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    contentChanged();
}

void AutoHeightTextView::contentChanged()
{
    m_cachedWidth = -1;
    updateGeometry();
}

bool AutoHeightTextView::hasHeightForWidth() const
{
    return true;
}

int AutoHeightTextView::heightForWidth(int width) const
{
    if (width == m_cachedWidth)
        return m_cachedHeight;
    const QMargins margins = contentsMargins() + viewportMargins();
    const int textWidth = std::max(1, width - margins.left() - margins.right());
    std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setDefaultFont(font());
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(wordWrapMode());
    doc->setDefaultTextOption(option);
    doc->setTextWidth(textWidth);
    m_cachedWidth = width;
    m_cachedHeight = static_cast<int>(std::ceil(doc->size().height())) + margins.top() + margins.bottom();
    return m_cachedHeight;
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

void AutoHeightTextView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    const int needed = heightForWidth(width());
    if (needed != height())
        updateGeometry();
    verticalScrollBar()->setValue(0);
}

void AutoHeightTextView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_menuItems.isEmpty()) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    for (const MenuItem& item : m_menuItems) {
        QAction* action = menu.addAction(item.title);
        action->setShortcut(item.shortcut);
        connect(action, &QAction::triggered, this, [fn = item.action] {
            if (fn)
                fn();
        });
    }
    menu.exec(event->globalPos());
}

void AutoHeightTextView::wheelEvent(QWheelEvent* event)
{
    // Never scrolls itself: the enclosing list does.
    event->ignore();
}

} // namespace tarno::richtext
