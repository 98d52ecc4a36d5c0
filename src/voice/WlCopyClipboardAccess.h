#pragma once

#include "voice/ClipboardAccess.h"

#include <QObject>

#include <vector>

namespace tarno::voice {

// The clipboard on Qt's Wayland platform, through wl-copy (the compositor's
// data-control protocol). A Wayland compositor takes the selection only from
// the client that has the keyboard focus, and ours does not have it while
// the user dictates into another window, so Qt's own clipboard would be
// refused without a word. wl-copy serves the text from a process of its own
// until someone else copies; what we read back is the text we gave it, once
// wl-copy said it took it. Nothing here waits: each change starts wl-copy
// and goes on from its exit, and whenSettled runs what waits for them.
class WlCopyClipboardAccess final : public QObject, public ClipboardAccess
{
    Q_OBJECT

public:
    explicit WlCopyClipboardAccess(QObject* parent = nullptr);
    ~WlCopyClipboardAccess() override;

    // Whether wl-copy is installed.
    static bool available();

    std::optional<QString> text() override { return m_text; }
    bool heldByAnotherProgram() override { return false; }
    void clear() override;
    // True once wl-copy started; whether it took the text shows in text()
    // when the change has settled.
    bool setText(const QString& text) override;
    bool setSelectionText(const QString& text) override;
    int changeCount() override { return m_changes; }
    void whenSettled(std::function<void()> next) override;

private:
    // Runs wl-copy with the text on its input; done gets whether it took it.
    void copy(const QStringList& arguments, const QString& text, std::function<void(bool)> done);
    void settle();

    std::optional<QString> m_text;
    int m_changes = 0;
    int m_running = 0;
    std::vector<std::function<void()>> m_whenSettled;
};

} // namespace tarno::voice
