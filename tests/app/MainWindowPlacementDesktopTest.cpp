// The main window's size and place across launches, under the window
// manager of the desktop fixture.
#include "app/screens/MainWindowPlacement.h"

#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tarno;
using app::MainWindowPlacement;

namespace {

// Checks that a window's geometry survives from one launch to the next through a defaults file.
// launch() builds a fresh store, widget and placement on the same file, restores before showing,
// and reports whether a stored value was used; quit() saves and flushes so that the next launch()
// can read it. The tests share only that file in the temporary directory. One test changes the
// geometry and compares it after a relaunch, the other plants values that cannot be restored.
class MainWindowPlacementTest : public ::testing::Test
{
protected:
    void SetUp() override { platform::TimeScale::setFactor(0.1); }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    // A launch: the defaults read anew from their file, the window at its
    // default size, then what was stored.
    struct Launch
    {
        std::unique_ptr<platform::DefaultsStore> defaults;
        std::unique_ptr<QWidget> window;
        std::unique_ptr<MainWindowPlacement> placement;
        bool restored = false;
    };
    Launch launch()
    {
        Launch l;
        l.defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        l.window = std::make_unique<QWidget>();
        l.window->resize(800, 600);
        l.placement = std::make_unique<MainWindowPlacement>(*l.window, *l.defaults);
        l.restored = l.placement->restore();
        l.window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(l.window.get()));
        return l;
    }
    void quit(Launch& l)
    {
        // save() has to come before flush(): the next launch reads the file, not this store's
        // memory.
        l.placement->save();
        l.defaults->flush();
        l = {};
    }

    QTemporaryDir dir;
};

TEST_F(MainWindowPlacementTest, TheWindowComesBackWhereAndAsLargeAsItWasLeft)
{
    Launch first = launch();
    EXPECT_FALSE(first.restored);
    EXPECT_EQ(first.window->size(), QSize(800, 600)) << "a first launch keeps the default size";

    first.window->resize(960, 640);
    first.window->move(140, 90);
    // Stored shortly after the change, before any quit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.defaults->bytesValue(MainWindowPlacement::key()).has_value(); },
                                5000));
    // The key's presence shows only that something was stored. The extra wait gives the window
    // manager time to finish the move before pos() is read.
    QTest::qWait(200);
    // pos() is the frame's place under the window manager, size() the content's.
    const QRect left(first.window->pos(), first.window->size());
    ASSERT_EQ(left.size(), QSize(960, 640));
    quit(first);

    Launch second = launch();
    EXPECT_TRUE(second.restored);
    EXPECT_EQ(second.window->size(), left.size());
    // Allows four pixels in all for the window manager's placement: 2 across and 2 down passes, 3
    // across and 2 down does not.
    EXPECT_LE((second.window->pos() - left.topLeft()).manhattanLength(), 4)
        << "at " << second.window->x() << "," << second.window->y() << " instead of " << left.x() << ","
        << left.y();
}

TEST_F(MainWindowPlacementTest, AnUnreadableValueLeavesTheDefaultSize)
{
    const std::function<void(platform::DefaultsStore&)> stored[] = {
        [](platform::DefaultsStore& d) {
            d.setBytes(MainWindowPlacement::key(), QByteArrayLiteral("not a window geometry"));
        },
        [](platform::DefaultsStore& d) { d.setString(MainWindowPlacement::key(), QStringLiteral("0 0 1200 700")); },
    };
    for (const auto& store : stored) {
        {
            // The writing store is flushed and gone before launch() opens the same file. The
            // second round overwrites the key, so it doesn't depend on what the first left there.
            platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
            store(defaults);
            defaults.flush();
        }
        Launch l = launch();
        EXPECT_FALSE(l.restored);
        EXPECT_EQ(l.window->size(), QSize(800, 600));
    }
}

} // namespace
