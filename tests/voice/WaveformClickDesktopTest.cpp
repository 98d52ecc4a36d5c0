// The waveform window shows over whatever the user works in during every
// dictation; it takes none of the clicks meant for the window beneath.
#include "voice/screens/WaveformWindowManager.h"

#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tarno;

namespace {

TEST(WaveformWindowClicks, ItsWindowTakesNoInput)
{
    platform::TimeScale::setFactor(0.05);
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("d.json"))};
    preferences::UserPreferences preferences{defaults, dir.path()};
    voice::WaveformWindowManager manager{preferences};

    manager.show();
    QWidget* waveform = manager.window();
    ASSERT_TRUE(waveform);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(waveform));
    // The X server sends a window's clicks only where its input region is:
    // the waveform's is empty. (Openbox, the fixture's window manager, wraps
    // every window in a frame of its own that keeps the full region, so the
    // click itself is not tried here; the desktops' own managers honour it.)
    QProcess shape;
    shape.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(R"py(
import ctypes, sys
x = ctypes.CDLL("libX11.so.6"); e = ctypes.CDLL("libXext.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
e.XShapeGetRectangles.restype = ctypes.c_void_p
e.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
d = x.XOpenDisplay(None)
count, ordering = ctypes.c_int(-1), ctypes.c_int(0)
e.XShapeGetRectangles(d, int(sys.argv[1]), 2, ctypes.byref(count), ctypes.byref(ordering))
print(count.value)
)py"), QString::number(waveform->winId())});
    ASSERT_TRUE(shape.waitForFinished(10000));
    EXPECT_EQ(QString::fromLatin1(shape.readAllStandardOutput()).trimmed(), u"0")
        << "input rectangles of the waveform window; " << shape.readAllStandardError().toStdString();
    EXPECT_TRUE(manager.isVisible());
    manager.cleanup();
    platform::TimeScale::setFactor(1.0);
}

} // namespace
