/*
 * Keeps an embedded web page from taking the wheel or the keyboard focus. The view installs itself
 * as event filter on its child widgets, because they receive the input; wheel events are re-sent
 * to the ancestors, and focus gained by a click is returned to its previous holder.
 */
#include "richtext/screens/NonScrollingWebView.h"

#include "preferences/L10n.h"

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEnginePage>
#include <QWheelEvent>

namespace tarno::richtext {

NonScrollingWebView::NonScrollingWebView(QWidget* parent) : QWebEngineView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Children made by the base constructor were announced before this class's event() could run,
    // so they are picked up here.
    for (QObject* child : children())
        adopt(child);
}

bool NonScrollingWebView::event(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        adopt(static_cast<QChildEvent*>(event)->child());
    return QWebEngineView::event(event);
}

// The page is drawn by a child widget that receives the input events.
void NonScrollingWebView::adopt(QObject* child)
{
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget)
        return;
    widget->setFocusPolicy(Qt::NoFocus);
    // The same child can arrive twice, once added and once polished.
    widget->removeEventFilter(this);
    widget->installEventFilter(this);
}

bool NonScrollingWebView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        // Leaving the switch lets the page have the event.
        if (m_wheelScrollsPage && m_wheelScrollsPage(*static_cast<QWheelEvent*>(event)))
            break;
        passOn(static_cast<QWheelEvent*>(event));
        return true;
    case QEvent::MouseButtonPress:
        m_focusBeforePress = QApplication::focusWidget();
        break;
    case QEvent::FocusIn:
        // The engine asks for focus on a click; give it back.
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            // Cleared after one use, so an old press cannot steer a later focus change. The
            // pointer is null if that widget has been destroyed.
            QWidget* previous = m_focusBeforePress;
            m_focusBeforePress = nullptr;
            if (previous && previous != widget && previous->isVisible())
                previous->setFocus(Qt::OtherFocusReason);
            else
                widget->clearFocus();
        }
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void NonScrollingWebView::wheelEvent(QWheelEvent* event)
{
    passOn(event);
}

void NonScrollingWebView::passOn(QWheelEvent* event)
{
    // Accepted first, so Qt does not also propagate the original and scroll twice.
    event->accept();
    const QPointF global = event->globalPosition();
    for (QWidget* target = parentWidget(); target; target = target->parentWidget()) {
        QWheelEvent copy(target->mapFromGlobal(global), global, event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                         event->source(), event->pointingDevice());
        // Starts unaccepted, so that isAccepted() tells whether this ancestor used it. The walk
        // ends there or at the window.
        copy.setAccepted(false);
        QCoreApplication::sendEvent(target, &copy);
        if (copy.isAccepted() || target->isWindow())
            return;
    }
}

void NonScrollingWebView::contextMenuEvent(QContextMenuEvent* event)
{
    // Only copying makes sense in a generated page.
    if (!page() || !page()->hasSelection())
        return;
    QMenu menu(this);
    QAction* copy = menu.addAction(preferences::localized(u"复制"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, [this] { page()->triggerAction(QWebEnginePage::Copy); });
    menu.exec(event->globalPos());
}

} // namespace tarno::richtext
