// The mouse wheel turned over every combo box, slider and spin box of each
// settings tab, with the real pointer as a person scrolls a page: the page
// moves, no setting does. A control the user clicked into still takes the
// wheel.
#include "SettingsDesktopFixture.h"
#include "preferences/LocalizationManager.h"
#include "settings/SettingsTab.h"
#include "settings/screens/SettingsView.h"
#include "settings/screens/TabBar.h"
#include "settings/screens/TabBarItem.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tarno;
using namespace Qt::StringLiterals;

namespace {

// A QScrollBar is itself a QAbstractSlider, so it has to be ruled out by hand. The wheel is meant
// to move scroll bars, and counting them as settings would make the unchanged-value check fail.
bool isValueControl(const QWidget* w)
{
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

// Gives a value to compare before and after the wheel. The last cast has no null check, so only
// pass widgets that isValueControl accepted.
QString valueOf(const QWidget* w)
{
    // Index and text together: two entries with the same text still differ by index, and edited
    // text shows even when the index stays.
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return QString::number(combo->currentIndex()) + u' ' + combo->currentText();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return spin->text();
    return QString::number(qobject_cast<const QAbstractSlider*>(w)->value());
}

QString nameOf(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + u" \""_s + w->objectName() + u'"';
}

// Three notches down over the widget's middle.
bool wheelOver(QWidget* w)
{
    // The click below carries no coordinates and lands wherever the pointer is, so the pointer
    // must be on the widget first.
    if (!test::moveTo(w))
        return false;
    QTest::qWait(50);
    // X11 reports one wheel notch down as a press of button 5.
    for (int i = 0; i < 3; ++i)
        if (!test::xdotool({u"click"_s, u"5"_s}))
            return false;
    // The notches arrive as events from the X server; reading values before the event loop has
    // handled them would pass without testing anything.
    QTest::qWait(150);
    return true;
}

using SettingsWheelDesktopTest = test::SettingsDesktopFixture;

TEST_F(SettingsWheelDesktopTest, TheWheelScrollsEachTabAndChangesNoSetting)
{
    preferences::LocalizationManager localization(prefs);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new settings::SettingsView(prefs, localization, settings::SettingsHooks{}, QVariantMap{},
                                            [&] { dialog.close(); });
    layout->addWidget(view);
    ASSERT_TRUE(showActive(dialog));

    int controlsTried = 0;
    for (const settings::SettingsTab tab : settings::allSettingsTabs) {
        SCOPED_TRACE(settings::rawValue(tab).toString().toStdString());
        view->tabBar()->item(tab)->click();
        QTest::qWait(300);
        // Cleared after the tab has settled, so that only settings written during the wheel turns
        // on this tab are counted.
        written.clear();
        QWidget* content = view->tabContent();
        QScrollArea* page = nullptr;
        // Starts at the content itself and climbs through its parents, stopping at the nearest
        // scroll area.
        for (QWidget* w = content; w && !page; w = w->parentWidget())
            page = qobject_cast<QScrollArea*>(w);
        ASSERT_NE(page, nullptr) << "the tab scrolls";
        QScrollBar* bar = page->verticalScrollBar();
        for (QWidget* w : content->findChildren<QWidget*>()) {
            // Hidden or disabled controls cannot be tried with a real pointer, so they are passed
            // over and not counted.
            if (!isValueControl(w) || !w->isVisible() || !w->isEnabled())
                continue;
            // Back to the top, then the control brought into view: there is
            // room to scroll down over it.
            bar->setValue(0);
            page->ensureWidgetVisible(w, 0, 0);
            QTest::qWait(80);
            const QString before = valueOf(w);
            // Read after the control was brought into view, because that step may itself have
            // moved the bar.
            const int scrolledBefore = bar->value();
            ASSERT_TRUE(wheelOver(w)) << nameOf(w).toStdString();
            ++controlsTried;
            EXPECT_EQ(valueOf(w), before) << nameOf(w).toStdString() << " changed under the wheel";
            EXPECT_FALSE(w->hasFocus()) << nameOf(w).toStdString() << " took the focus from the wheel";
            // A control near the end can leave the bar at its maximum already, and a short page
            // has a maximum of 0. Neither can scroll further, so only the value and focus checks
            // apply there.
            if (scrolledBefore < bar->maximum()) {
                EXPECT_GT(bar->value(), scrolledBefore)
                    << "the page under " << nameOf(w).toStdString() << " stayed";
            }
        }
        EXPECT_TRUE(written.isEmpty()) << written.join(u", "_s).toStdString();
    }
    // Without this the loop could find no controls at all and still pass; at least four must have
    // been tried.
    EXPECT_GT(controlsTried, 3);

    // Given the focus from the keyboard, a slider takes the wheel as before.
    view->tabBar()->item(settings::SettingsTab::meeting)->click();
    QTest::qWait(300);
    QAbstractSlider* slider = nullptr;
    // Takes the first usable slider above its minimum. Turning the wheel down normally lowers a
    // slider, and one already at its minimum could not show a change.
    for (QAbstractSlider* s : view->tabContent()->findChildren<QAbstractSlider*>())
        if (!slider && !qobject_cast<QScrollBar*>(s) && s->isVisible() && s->isEnabled() &&
            s->value() > s->minimum())
            slider = s;
    ASSERT_NE(slider, nullptr) << "a slider on the meeting tab";
    for (QWidget* w = slider; w; w = w->parentWidget())
        if (auto* page = qobject_cast<QScrollArea*>(w))
            page->ensureWidgetVisible(slider);
    QTest::qWait(80);
    const int before = slider->value();
    // The focus has to be set before the wheel turns, since it is what separates this slider from
    // the untouched controls above.
    slider->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wheelOver(slider));
    EXPECT_NE(slider->value(), before);
}

} // namespace
