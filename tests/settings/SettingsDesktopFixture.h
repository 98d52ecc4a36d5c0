#pragma once

// Settings screens on the test desktop: preferences over a fresh defaults
// file, the keys they write, and windows shown at 800x600 with the keyboard.
#include "DesktopPointer.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tarno::test {

class SettingsDesktopFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences prefs{store, dir.path()};
    // Every key written, in order, since it was last cleared.
    QStringList written;

    void SetUp() override
    {
        QObject::connect(&store, &platform::DefaultsStore::changed, &store,
                         [this](const QString& key) { written << key; });
    }

    // Shows window at 800x600 and gives it the keyboard.
    static ::testing::AssertionResult showActive(QWidget& window)
    {
        window.resize(800, 600);
        window.show();
        return activate(window);
    }
    // A shown window once it is on screen and has the keyboard.
    static ::testing::AssertionResult activate(QWidget& window)
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return ::testing::AssertionFailure() << "the window is not on screen";
        if (!xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId())}))
            return ::testing::AssertionFailure() << "xdotool could not activate the window";
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 3000))
            return ::testing::AssertionFailure() << "the window did not get the keyboard";
        return ::testing::AssertionSuccess();
    }
};

} // namespace tarno::test
