#pragma once

#include <QString>

namespace tarno::test {

// Facts about the environment the test wrapper set up.
class TestEnv final
{
public:
    // The checkout, for fixtures under tests/.
    static QString sourceDir();
    // Where screenshots and other outputs of tests go.
    static QString artifactsDir();
    // The desktop fixture's state folder, empty for logic tests.
    static QString desktopState();
    // The test's private HOME.
    static QString home();
    // A file the build made, from its path relative to the build folder. The
    // build passes such paths relative so that its compiles do not depend on
    // where the checkout is.
    static QString inBuildDir(const QString& relative);
};

} // namespace tarno::test
