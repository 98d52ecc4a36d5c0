#pragma once

#include <QString>

#include <optional>

namespace tarno::voice {

// The plain-text side of the system clipboard (X11 CLIPBOARD).
class ClipboardAccess
{
public:
    virtual ~ClipboardAccess() = default;
    // None when the clipboard holds no text at all.
    virtual std::optional<QString> text() = 0;
    virtual void clear() = 0;
    // False when the clipboard refused the text.
    virtual bool setText(const QString& text) = 0;
    // Grows by one with every change, ours or another program's.
    virtual int changeCount() = 0;
};

} // namespace tarno::voice
