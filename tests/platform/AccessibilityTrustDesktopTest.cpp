/*
 * Expects trust on the display named by DISPLAY, and fails where that variable is empty.
 */
#include "platform/AccessibilityTrust.h"

#include <gtest/gtest.h>

using tarno::platform::AccessibilityTrust;

TEST(AccessibilityTrustOnTheDesktop, TheSessionDisplayIsTrusted)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    EXPECT_TRUE(AccessibilityTrust::isTrusted());
}
