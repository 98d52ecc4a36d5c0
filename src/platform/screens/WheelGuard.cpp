#include "platform/screens/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace tarno {
namespace {

bool isValueControl(const QWidget* w)
{
    if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    // A scroll bar is a slider too, and the wheel is what it is for.
    return qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w);
}

bool insideScrollingPage(const QWidget* w)
{
    for (const QWidget* a = w->parentWidget(); a && !a->isWindow(); a = a->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(a))
            return true;
    return false;
}

// The wheel must not give the focus either, or the first turn would take it
// and the next ones change the value.
void withoutWheelFocus(QWidget* w)
{
    if (w->focusPolicy() == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

class WheelFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Polish && type != QEvent::Wheel)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !isValueControl(w))
            return false;
        if (type == QEvent::Polish) {
            withoutWheelFocus(w);
            return false;
        }
        if (w->hasFocus() || !insideScrollingPage(w))
            return false;
        // Ignored and filtered: the application hands the event on to the
        // parents, up to the page's scroll area.
        event->ignore();
        return true;
    }
};

QPointer<WheelFilter> installed;

} // namespace

void installWheelGuard()
{
    if (installed || !qApp)
        return;
    installed = new WheelFilter(qApp);
    qApp->installEventFilter(installed);
    for (QWidget* w : QApplication::allWidgets())
        if (isValueControl(w))
            withoutWheelFocus(w);
}

} // namespace tarno
