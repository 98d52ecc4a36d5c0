/*
 * Shows a link as selectable text and tells a click apart from a selection drag. Press and release
 * are handled together: the press stores button and position, and the release compares against
 * them before calling open(). Opening goes through linkURL(), while copying and the tooltip use
 * the target exactly as given.
 */
#include "richtext/screens/LinkLabel.h"

#include "preferences/L10n.h"
#include "richtext/LinkPolicy.h"
#include "richtext/screens/AutoHeightTextView.h"
#include "richtext/screens/ExternalLinks.h"
#include "richtext/screens/RichTextStyle.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

namespace tarno::richtext {

LinkLabel::LinkLabel(QString text, QString url, QWidget* parent) : QLabel(parent), m_url(std::move(url))
{
    setObjectName(QStringLiteral("link"));
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    // The label can be selected with the mouse; a click still opens it and
    // leaves the keyboard focus where it was (the chat's input field).
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont f = style::font(style::TextStyle::body);
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, style::blue());
    setPalette(p);
    setToolTip(m_url);
}

void LinkLabel::open() const
{
    // A target that linkURL() turns down yields no value, and the click then does nothing.
    if (const auto url = linkURL(m_url))
        openExternalLink(*url);
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPosition = event->position().toPoint();
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // With a drag distance of 10, a press at (10, 5) released at (14, 8) moved 4 + 3 = 7 and is a
    // click; released at (14, 11) it moved 10 and is not.
    const QPoint at = event->position().toPoint();
    // A drag that selected some of the label is no click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(at) &&
                       (at - m_pressPosition).manhattanLength() < QApplication::startDragDistance() &&
                       !hasSelectedText();
    m_pressed = false;
    // The click was decided above, so whatever the base class does to the selection can't change
    // the outcome.
    QLabel::mouseReleaseEvent(event);
    if (click)
        open();
}

void LinkLabel::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(preferences::localized(u"复制链接"));
    // The menu and its actions live only until exec() returns, so these shortcuts don't apply
    // while it is closed.
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(copy, &QAction::triggered, this, [this] { copyToClipboard(m_url); });
    QAction* openAction = menu.addAction(preferences::localized(u"打开链接"));
    openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(openAction, &QAction::triggered, this, &LinkLabel::open);
    menu.exec(event->globalPos());
}

} // namespace tarno::richtext
