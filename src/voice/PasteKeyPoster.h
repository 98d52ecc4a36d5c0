#pragma once

#include "platform/Result.h"

namespace tarno::voice {

// Types the paste shortcut into whatever window has the keyboard focus.
class PasteKeyPoster
{
public:
    enum ErrorCode
    {
        noEventSource = 1, // no way to send keys (no display, no XTEST)
        noKeyEvents = 2,   // the keys cannot be made on this keyboard map
    };

    virtual ~PasteKeyPoster() = default;
    // Sends the key sequence without waiting for it to be typed; keyDelayMs
    // separates its events.
    virtual Result<void> postPaste(int keyDelayMs) = 0;
};

} // namespace tarno::voice
