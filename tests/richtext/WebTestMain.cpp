#include "richtext/screens/WebEngineSetup.h"

#include <QApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

// The main of the tests that link the web views.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Chromium runs as root here only without its sandbox. Every request
    // that is not for this machine goes to a dead proxy on it, so nothing a
    // page asks for leaves the machine even if the guard let it through.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-background-networking --disable-component-update"
             " --proxy-server=http://127.0.0.1:9";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    tarno::richtext::prepareWebEngine();
    // Videos play through FFmpeg, as in the program.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    return RUN_ALL_TESTS();
}
