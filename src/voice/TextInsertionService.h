#pragma once

#include "platform/Result.h"
#include "voice/ClipboardAccess.h"
#include "voice/PasteKeyPoster.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace tarno::voice {

// Puts a finished dictation into whatever application has the keyboard
// focus: the text goes on the clipboard, is read back and checked (three
// retries when another program changed it), then the paste keys of the
// focused window are typed (a terminal's own, with the primary selection
// set too where they paste it). The
// earlier clipboard contents are not restored. While pastes are held (the
// dictation shortcut is down, so the keyboard is grabbed by us and the keys
// would never reach the focused program), the paste keys wait for the
// release. One insertion at a time; a
// request during an insertion, or up to 0.3 s after its paste (while the
// target may still be reading the clipboard), is refused or, when the
// caller asks for it, waits its turn. The waits run on timers of this
// object's thread (the GUI thread), which stays free meanwhile; each step
// also waits for the clipboard's own work (a helper process) to finish, so
// the keys never go out before the clipboard holds the text.
class TextInsertionService final : public QObject
{
    Q_OBJECT

public:
    enum ErrorCode
    {
        emptyText = 10,
        busy = 11,
        clipboardUnreadable = 12,
        noEventSource = PasteKeyPoster::noEventSource,
        noKeyEvents = PasteKeyPoster::noKeyEvents,
        keysNotOffered = PasteKeyPoster::keysNotOffered,
        keysDeclined = PasteKeyPoster::keysDeclined,
        // A window of ours kept the keyboard focus: keys sent now would land
        // in it, so the text stays on the clipboard.
        focusNotReturned = 13,
    };

    // Hands the keyboard focus back before the paste keys. Where a window of
    // ours that is not meant to take the focus holds it (the dictation's
    // floating window, which some compositors focus whatever it asks),
    // giveUp closes it and the keys wait, a second at most, until the focus
    // has left it as our side sees it.
    struct FocusHandback
    {
        std::function<bool()> strayFocus;
        std::function<void()> giveUp;
    };
    // strayFocus from Qt's focus window: one flagged as taking no focus.
    static FocusHandback qtFocusHandback(std::function<void()> giveUp);
    void setFocusHandback(FocusHandback handback);
    // Runs after paste keys that went out without our knowing which window
    // got them (a terminal takes other keys): the user is told that the
    // text is on the clipboard as well.
    void setUnseenPasteNotice(std::function<void()> notice);

    // The outcome of one request: success once the paste keys went out.
    using Completion = std::function<void(const Result<void>& outcome)>;

    TextInsertionService(std::unique_ptr<ClipboardAccess> clipboard, std::unique_ptr<PasteKeyPoster> keys,
                         QObject* parent = nullptr);
    ~TextInsertionService() override;

    // The program's service: the Qt clipboard and the paste keys the
    // session offers; made on first use on the GUI thread.
    static TextInsertionService& shared();
    static std::unique_ptr<PasteKeyPoster> pasteKeysForSession();
    // wl-copy's in a Wayland session whose compositor lets it set the
    // clipboard from outside, else Qt's.
    static std::unique_ptr<ClipboardAccess> clipboardForPlatform();

    enum class WhenBusy
    {
        refuse,
        // Queued behind the running insertion and those already waiting.
        wait,
    };

    // Callable from any thread. done, when given, runs on this object's
    // thread with the outcome, also for a refused request.
    void insertText(const QString& text, Completion done = {}, WhenBusy whenBusy = WhenBusy::refuse);

    int insertionCount() const;
    bool isInserting() const;

    // Holds the paste keys back until setPastesHeld(false); call on this
    // object's thread.
    void setPastesHeld(bool held);
    bool pastesHeld() const;

private:
    struct Insertion;

    void begin(const std::shared_ptr<Insertion>& insertion);
    // The clipboard's contents as a log line gives them, without reading
    // another program's.
    QString contentsForLog();
    void pasteText(const std::shared_ptr<Insertion>& insertion);
    void afterClear(const std::shared_ptr<Insertion>& insertion);
    void afterSet(const std::shared_ptr<Insertion>& insertion);
    void retry(const std::shared_ptr<Insertion>& insertion, int attempt);
    void finalCheck(const std::shared_ptr<Insertion>& insertion);
    void postCommandV(const std::shared_ptr<Insertion>& insertion);
    // Runs next once no window of ours holds the focus by mistake; ends the
    // insertion with focusNotReturned where it stays.
    void handBackFocus(const std::shared_ptr<Insertion>& insertion, std::function<void()> next);
    void sendPasteKeys(const std::shared_ptr<Insertion>& insertion, const PasteWindow& target);
    void afterPaste(const std::shared_ptr<Insertion>& insertion, const PasteWindow& target, const QString& keys,
                    const Result<void>& posted);
    void finishInsertion(const std::shared_ptr<Insertion>& insertion);
    void after(int ms, std::function<void()> step);
    void report(const Completion& done, const Result<void>& outcome);

    std::unique_ptr<ClipboardAccess> m_clipboard;
    std::unique_ptr<PasteKeyPoster> m_keys;
    FocusHandback m_focus;
    std::function<void()> m_unseenPasteNotice;
    mutable QMutex m_lock;
    int m_insertionCount = 0;
    bool m_isInserting = false;
    std::deque<std::shared_ptr<Insertion>> m_waiting;
    bool m_pastesHeld = false;
    // The insertion whose paste keys wait for the hold to end.
    std::shared_ptr<Insertion> m_heldPaste;
};

} // namespace tarno::voice
