#pragma once

#include <QByteArray>

namespace tarno::platform {

// Whether we may watch the keyboard globally and type into other programs.
// On X11 nobody grants that: it works when the display is reachable and has
// XInput 2.2 or later (raw key events) and XTEST (synthetic input). There is
// nothing to prompt for, so asking again gives the same answer.
class AccessibilityTrust final
{
public:
    // The first piece found missing, or none.
    enum class Missing
    {
        none,
        display,
        xinput22,
        xtest,
    };

    // displayName empty: $DISPLAY.
    static Missing check(const QByteArray& displayName = {});
    static bool isTrusted(const QByteArray& displayName = {});
};

} // namespace tarno::platform
