#pragma once

#include "voice/ClipboardAccess.h"

namespace tarno::voice {

// The clipboard on Qt's Wayland platform, through wl-copy (the compositor's
// data-control protocol). A Wayland compositor takes the selection only from
// the client that has the keyboard focus, and ours does not have it while
// the user dictates into another window, so Qt's own clipboard would be
// refused without a word. wl-copy serves the text from a process of its own
// until someone else copies; what we read back is the text we gave it.
class WlCopyClipboardAccess final : public ClipboardAccess
{
public:
    // Whether wl-copy is installed.
    static bool available();

    std::optional<QString> text() override { return m_text; }
    bool heldByAnotherProgram() override { return false; }
    void clear() override;
    bool setText(const QString& text) override;
    bool setSelectionText(const QString& text) override;
    int changeCount() override { return m_changes; }

private:
    std::optional<QString> m_text;
    int m_changes = 0;
};

} // namespace tarno::voice
