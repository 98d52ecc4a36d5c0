/*
 * Keeps a text view exactly as tall as its wrapped text. heightForWidth measures the document
 * through documentHeightAt and keeps each result in m_heights by view width; contentChanged drops
 * those results and has the enclosing layout ask again. Resize and show events then compare the
 * document's layout width with the viewport's, so that the base class lays the text out again only
 * when the two differ. Padding is part of the height, so measuring and layout must both subtract
 * the same margins.
 */
#include "richtext/screens/AutoHeightTextBrowser.h"

#include "richtext/screens/DocumentHeight.h"

#include "preferences/L10n.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QResizeEvent>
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

// The action owns its copy of the text, so the item stays usable after the caller's string is
// gone.
AutoHeightTextBrowser::MenuItem copyMenuItem(QString text)
{
    return {preferences::localized(u"复制"), QKeySequence::Copy, [text = std::move(text)] { copyToClipboard(text); }};
}

AutoHeightTextBrowser::AutoHeightTextBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    // A clicked link is only reported through anchorClicked; the browser neither navigates to it
    // nor opens it.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that appeared would narrow the text, wrap it into more lines and so make the
    // measured height wrong.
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
    connect(document(), &QTextDocument::contentsChanged, this, &AutoHeightTextBrowser::contentChanged);
}

void AutoHeightTextBrowser::setMenuItems(QList<MenuItem> items)
{
    m_menuItems = std::move(items);
}

// Colour has no effect on line breaks, so the kept heights stay valid and contentChanged is not
// called.
void AutoHeightTextBrowser::setTextColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void AutoHeightTextBrowser::setPadding(int pixels)
{
    setViewportMargins(pixels, pixels, pixels, pixels);
    // Margins are not part of the document, so its contentsChanged signal does not report them;
    // the heights are dropped here instead.
    contentChanged();
}

void AutoHeightTextBrowser::setBreakAnywhere(bool anywhere)
{
    setWordWrapMode(anywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    contentChanged();
}

void AutoHeightTextBrowser::contentChanged()
{
    // A kept height holds only for the text, padding and wrapping it was measured with, so all
    // widths are forgotten at once.
    m_heights.clear();
    updateGeometry();
}

bool AutoHeightTextBrowser::hasHeightForWidth() const
{
    return true;
}

int AutoHeightTextBrowser::textWidth(int width) const
{
    const QMargins margins = contentsMargins() + viewportMargins();
    // With a padding of 8, a view 300 wide leaves 284 for the text. A view 10 wide would give -6,
    // which is raised to 1, since a negative text width tells QTextDocument not to wrap at all.
    return std::max(1, width - margins.left() - margins.right());
}

bool AutoHeightTextBrowser::isLaidOutAt(int textWidth) const
{
    // setTextWidth stores the width in the page size, so this tells which width the last layout
    // was made for.
    return document()->pageSize().width() == textWidth;
}

int AutoHeightTextBrowser::heightForWidth(int width) const
{
    if (const std::optional<int> known = m_heights.at(width))
        return *known;
    const QMargins margins = contentsMargins() + viewportMargins();
    // While the view is visible, another width is measured on a copy, and the callback gives that
    // copy this view's font and wrapping; without them its lines could break elsewhere.
    const double height = documentHeightAt(*document(), textWidth(width), isVisible(), [this](QTextDocument& copy) {
        copy.setDefaultFont(font());
        QTextOption option = copy.defaultTextOption();
        option.setWrapMode(wordWrapMode());
        copy.setDefaultTextOption(option);
    });
    // Rounded up so that the last line is not cut: a text 40.2 high with a padding of 8 gives 41 +
    // 16 = 57.
    const int result = static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom();
    m_heights.keep(width, result);
    return result;
}

QSize AutoHeightTextBrowser::sizeHint() const
{
    const int w = width() > 0 ? width() : 200;
    return {w, heightForWidth(w)};
}

QSize AutoHeightTextBrowser::minimumSizeHint() const
{
    // The height belongs to the current width, not to the 20 reported beside it; measured at 20, a
    // long text would demand a far taller view than it needs.
    return {20, heightForWidth(std::max(width(), 20))};
}

void AutoHeightTextBrowser::resizeEvent(QResizeEvent* event)
{
    if (event->size().width() != event->oldSize().width() && isLaidOutAt(viewport()->width())) {
        // The text was laid out at this width when its height was asked:
        // the base class would only do it again.
        QResizeEvent sameWidth(event->size(), QSize(event->size().width(), event->oldSize().height()));
        // With equal old and new widths the base class only adjusts its scroll range.
        QTextBrowser::resizeEvent(&sameWidth);
    } else {
        QTextBrowser::resizeEvent(event);
    }
    // A new width can change the number of lines, so the layout is asked for another height if
    // this one no longer fits.
    const int needed = heightForWidth(width());
    if (needed != height())
        updateGeometry();
    verticalScrollBar()->setValue(0);
}

void AutoHeightTextBrowser::showEvent(QShowEvent* event)
{
    // Not the text edit's own: it would bring the cursor into view, and this
    // view never scrolls.
    QWidget::showEvent(event);
    // The text may have been measured, and so laid out, while hidden: at the
    // width it shows at only the scroll range is brought up to date, at
    // another it is laid out anew.
    const QSize oldSize = isLaidOutAt(viewport()->width()) ? size() : QSize(-1, -1);
    // The old size (-1, -1) differs in width from any real size, which makes the base class lay
    // the text out. The qualified call below goes past this class's own resizeEvent.
    QResizeEvent shown(size(), oldSize);
    QTextBrowser::resizeEvent(&shown);
    verticalScrollBar()->setValue(0);
}

void AutoHeightTextBrowser::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_menuItems.isEmpty()) {
        // An ignored event goes on to the parent widget, which may show a menu of its own.
        event->ignore();
        return;
    }
    QMenu menu(this);
    for (const MenuItem& item : m_menuItems) {
        QAction* action = menu.addAction(item.title);
        action->setShortcut(item.shortcut);
        // The function is copied into the connection, so replacing the items while the menu is
        // open does not affect it. An empty one is skipped, as calling it would throw.
        connect(action, &QAction::triggered, this, [fn = item.action] {
            if (fn)
                fn();
        });
    }
    menu.exec(event->globalPos());
}

void AutoHeightTextBrowser::wheelEvent(QWheelEvent* event)
{
    // Never scrolls itself: the enclosing list does.
    event->ignore();
}

} // namespace tarno::richtext
