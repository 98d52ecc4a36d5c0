#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tarno::voice {

// The plain-text side of the system clipboard (X11 CLIPBOARD). Nothing here
// waits on another program: reading what another program holds is a
// selection request that it may answer seconds later or never, so only our
// own text is read back.
class ClipboardAccess
{
public:
    virtual ~ClipboardAccess() = default;
    // Our text while this process holds the clipboard; none when it holds no
    // text or when another program holds the clipboard.
    virtual std::optional<QString> text() = 0;
    // Another program holds the clipboard now; its contents stay unread.
    virtual bool heldByAnotherProgram() = 0;
    virtual void clear() = 0;
    // False when the clipboard refused the text.
    virtual bool setText(const QString& text) = 0;
    // Sets the primary selection too (what Shift+Insert and the middle
    // button paste in terminals); false where there is none.
    virtual bool setSelectionText(const QString& text)
    {
        Q_UNUSED(text)
        return false;
    }
    // Grows by one with every change, ours or another program's.
    virtual int changeCount() = 0;
    // Runs next once the changes asked for so far are done; at once where
    // they are done before the call that asks returns.
    virtual void whenSettled(std::function<void()> next) { next(); }
};

} // namespace tarno::voice
