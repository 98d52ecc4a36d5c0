/*
 * Inserts text into the focused window by putting it on the clipboard and sending paste keys.
 * insertText() admits one insertion at a time and queues or refuses others; the admitted one runs
 * as a chain of timed steps on the service's thread: clear, set, read back, retry if needed, final
 * check, focus hand-back, keys. An Insertion passed by shared pointer carries the text and
 * callback along. Each way out of the chain calls report() and then finishInsertion(), which frees
 * the service or starts the next in line. m_lock guards the admission state and the queue, not the
 * clipboard steps.
 */
#include "voice/TextInsertionService.h"

#include "platform/Characters.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopSession.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "voice/QtClipboardAccess.h"
#include "voice/RemoteDesktopPasteKeyPoster.h"
#include "voice/SyntheticKeyLedger.h"
#include "voice/WaylandPasteKeyPoster.h"
#include "voice/WlCopyClipboardAccess.h"
#include "voice/X11PasteKeyPoster.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace tarno::voice {
namespace {

constexpr auto kTextInsertionServiceType = u"TextInsertionService";
constexpr int kSettleMs = 50;
constexpr int kRetrySettleMs = 30;
constexpr int kRetries = 3;
constexpr int kKeyDelayMs = 10;
// How long the service stays busy after an insertion is reported. The next one begins by clearing
// the clipboard, so starting sooner could empty it before the target has read it.
constexpr int kBusyAfterPasteMs = 300;
// The compositor's own pace, not ours: not scaled.
constexpr int kFocusHandbackBoundMs = 1000;
constexpr int kFocusPollMs = 20;

QString separator()
{
    return QString(55, u'═');
}

QString length(const std::optional<QString>& text)
{
    return QString::number(text ? characterCount(*text) : 0);
}

} // namespace

struct TextInsertionService::Insertion
{
    // Stays 0 until the insertion is admitted; insertText() reads 0 as refused, so real numbers
    // start at 1.
    int number = 0;
    QString text;
    Completion done;

    QString tag() const { return QStringLiteral("#") + QString::number(number); }
};

TextInsertionService::TextInsertionService(std::unique_ptr<ClipboardAccess> clipboard,
                                           std::unique_ptr<PasteKeyPoster> keys, QObject* parent)
    : QObject(parent), m_clipboard(std::move(clipboard)), m_keys(std::move(keys))
{
}

TextInsertionService::~TextInsertionService() = default;

// Pairs the test for stray focus with the caller's way to give it up. Focus counts as stray when
// it sits on one of our windows flagged not to accept it; an ordinary window of ours, or none,
// does not count.
TextInsertionService::FocusHandback TextInsertionService::qtFocusHandback(std::function<void()> giveUp)
{
    return {[] {
                const QWindow* focused = QGuiApplication::focusWindow();
                return focused && focused->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
            },
            std::move(giveUp)};
}

void TextInsertionService::setFocusHandback(FocusHandback handback)
{
    m_focus = std::move(handback);
}

void TextInsertionService::setUnseenPasteNotice(std::function<void()> notice)
{
    m_unseenPasteNotice = std::move(notice);
}

std::unique_ptr<ClipboardAccess> TextInsertionService::clipboardForPlatform()
{
    // In a Wayland session the clipboard is set where Wayland windows read
    // it, also from XWayland (KWin hands an X11 program's clipboard on only
    // while an X11 window is active). wl-copy sets it without taking the
    // focus only where the compositor lets it do so from outside; elsewhere
    // it opens a window of its own, and Qt's own connection sets it: on Qt's
    // Wayland platform the one whose window the compositor focused while we
    // recorded, on XWayland the X11 clipboard, which GNOME hands on.
    const platform::DesktopSession& session = platform::DesktopSession::current();
    if (session.kind() == platform::DesktopSession::Kind::wayland && session.dataControl() &&
        WlCopyClipboardAccess::available())
        return std::make_unique<WlCopyClipboardAccess>();
    return std::make_unique<QtClipboardAccess>();
}

// Picks the key poster that fits the session. The X11 one is handed the shared ledger; a session
// with no way to send keys gets the clipboard-only poster.
std::unique_ptr<PasteKeyPoster> TextInsertionService::pasteKeysForSession()
{
    const platform::DesktopSession& session = platform::DesktopSession::current();
    switch (session.pasteWay()) {
    case platform::DesktopSession::PasteWay::x11Keys:
        return std::make_unique<X11PasteKeyPoster>(SyntheticKeyLedger::shared());
    case platform::DesktopSession::PasteWay::virtualKeyboard:
        return std::make_unique<WaylandPasteKeyPoster>();
    case platform::DesktopSession::PasteWay::remoteDesktop:
        return std::make_unique<RemoteDesktopPasteKeyPoster>(
            QDBusConnection::sessionBus(), platform::DefaultsStore::standard(), session.remoteDesktopVersion());
    case platform::DesktopSession::PasteWay::clipboardOnly:
        break;
    }
    return std::make_unique<ClipboardOnlyPasteKeyPoster>();
}

TextInsertionService& TextInsertionService::shared()
{
    // Created on first use and not deleted, so no destructor runs at exit. The thread of that
    // first call becomes the service's thread, on which its timers fire and its steps run.
    static auto* service = new TextInsertionService(clipboardForPlatform(), pasteKeysForSession());
    return *service;
}

int TextInsertionService::insertionCount() const
{
    const QMutexLocker lock(&m_lock);
    return m_insertionCount;
}

bool TextInsertionService::isInserting() const
{
    const QMutexLocker lock(&m_lock);
    return m_isInserting;
}

// Completions run on the service's thread: directly if already there, otherwise queued, so a
// caller on another thread gets its answer later and over there. A missing callback is allowed.
void TextInsertionService::report(const Completion& done, const Result<void>& outcome)
{
    if (!done)
        return;
    if (QThread::currentThread() == thread()) {
        done(outcome);
        return;
    }
    QMetaObject::invokeMethod(
        this, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
}

// Returns without waiting for the paste. Empty text is reported as an error, a free service starts
// the request, and a busy one queues it under WhenBusy::wait or otherwise refuses it with the busy
// error.
void TextInsertionService::insertText(const QString& text, Completion done, WhenBusy whenBusy)
{
    if (text.isEmpty()) {
        logLine(u"⚠️", kTextInsertionServiceType, u"文本为空，跳过插入");
        report(done, Error{emptyText, QStringLiteral("文本为空，跳过插入")});
        return;
    }
    auto insertion = std::make_shared<Insertion>();
    insertion->text = text;
    insertion->done = std::move(done);
    // Carries the decision out of the locked block, so that logging and callbacks happen without
    // the lock: 0 or more means queued, and -1 with a number of 0 means refused.
    qsizetype ahead = -1;
    {
        const QMutexLocker lock(&m_lock);
        // Testing and claiming under one lock keeps two threads from both starting.
        if (!m_isInserting) {
            m_isInserting = true;
            insertion->number = ++m_insertionCount;
        } else if (whenBusy == WhenBusy::wait) {
            // Counted before adding this one, and without the insertion in progress: the first to
            // wait logs 0.
            ahead = static_cast<qsizetype>(m_waiting.size());
            m_waiting.push_back(insertion);
        }
    }
    if (ahead >= 0) {
        logLine(u"⏳", kTextInsertionServiceType, QStringLiteral("正在插入中，排队等待（前面还有 %1 个）").arg(ahead));
        return;
    }
    if (insertion->number == 0) {
        logLine(u"⚠️", kTextInsertionServiceType, u"正在插入中，跳过本次请求");
        report(insertion->done, Error{busy, QStringLiteral("正在插入中，跳过本次请求")});
        return;
    }
    if (QThread::currentThread() == thread()) {
        begin(insertion);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, insertion] { begin(insertion); }, Qt::QueuedConnection);
}

void TextInsertionService::begin(const std::shared_ptr<Insertion>& insertion)
{
    logText(separator());
    logLine(u"📝", kTextInsertionServiceType, QStringLiteral("开始插入操作 #") + QString::number(insertion->number));
    logLine(u"📝", kTextInsertionServiceType, QStringLiteral("要插入的文本: \"") + logExcerpt(insertion->text) + QStringLiteral("\""));
    logLine(u"📝", kTextInsertionServiceType,
            QStringLiteral("文本长度: ") + QString::number(characterCount(insertion->text)) + QStringLiteral(" 字符"));
    logText(separator());
    m_keys->prepare();
    pasteText(insertion);
}

void TextInsertionService::after(int ms, std::function<void()> step)
{
    // Two waits in a row: the scaled delay, then whatever the clipboard still needs to settle. The
    // timer is tied to this object, so steps still waiting on it are dropped if the service is
    // destroyed.
    QTimer::singleShot(platform::TimeScale::scaled(ms), this,
                       [this, step = std::move(step)]() mutable { m_clipboard->whenSettled(std::move(step)); });
}

QString TextInsertionService::contentsForLog()
{
    if (m_clipboard->heldByAnotherProgram())
        return QStringLiteral("其他程序的内容（未读取）");
    return length(m_clipboard->text());
}

void TextInsertionService::pasteText(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    logLine(u"📋", tag,
            QStringLiteral("操作前剪贴板: changeCount=") + QString::number(m_clipboard->changeCount()) +
                QStringLiteral(", 内容=") + contentsForLog());
    m_clipboard->clear();
    after(kSettleMs, [this, insertion] { afterClear(insertion); });
}

void TextInsertionService::afterClear(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    QString cleared = QStringLiteral("nil (正确)");
    if (m_clipboard->heldByAnotherProgram())
        cleared = QStringLiteral("其他程序的内容 (异常!)");
    else if (const std::optional<QString> ours = m_clipboard->text())
        cleared = length(ours) + QStringLiteral(" (异常!)");
    logLine(u"📋", tag, QStringLiteral("清空后剪贴板内容: ") + cleared);
    // A false result is logged but not acted on; afterSet() reads the clipboard back and decides.
    if (!m_clipboard->setText(insertion->text))
        logLine(u"❌", tag, u"setString 返回 false!");
    after(kSettleMs, [this, insertion] { afterSet(insertion); });
}

void TextInsertionService::afterSet(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    const int count = m_clipboard->changeCount();
    const bool taken = m_clipboard->heldByAnotherProgram();
    const std::optional<QString> current = taken ? std::nullopt : m_clipboard->text();
    // Nothing to read although no other program holds the clipboard: this ends the insertion with
    // an error. A clipboard taken by another program goes on to the retry instead.
    if (!taken && !current) {
        logLine(u"❌", tag, u"无法读取剪贴板内容!");
        report(insertion->done, Error{clipboardUnreadable, QStringLiteral("无法读取剪贴板内容!")});
        finishInsertion(insertion);
        return;
    }
    const QString found = taken ? QStringLiteral("其他程序的内容（未读取）") : length(current);
    logLine(u"📋", tag,
            QStringLiteral("设置后剪贴板: changeCount=") + QString::number(count) + QStringLiteral(", 内容=") + found);
    if (current == insertion->text) {
        logLine(u"✅", tag, u"剪贴板内容验证通过");
        after(kSettleMs, [this, insertion] { finalCheck(insertion); });
        return;
    }
    logLine(u"❌", tag, u"剪贴板内容不匹配!");
    logText(QStringLiteral("   预期: \"") + logExcerpt(insertion->text) + QStringLiteral("\""));
    logText(QStringLiteral("   实际: ") + found);
    logText(QStringLiteral("   这可能是因为其他程序修改了剪贴板!"));
    retry(insertion, 1);
}

void TextInsertionService::retry(const std::shared_ptr<Insertion>& insertion, int attempt)
{
    // Attempts 1 to 3 clear, set and compare with 30 ms after each change, so three failures take
    // at least 180 ms unscaled. The fourth call stops retrying and moves on to the final check.
    if (attempt > kRetries) {
        after(kSettleMs, [this, insertion] { finalCheck(insertion); });
        return;
    }
    const QString tag = insertion->tag();
    logLine(u"🔄", tag, QStringLiteral("重试 %1/%2...").arg(attempt).arg(kRetries));
    m_clipboard->clear();
    after(kRetrySettleMs, [this, insertion, attempt] {
        m_clipboard->setText(insertion->text);
        after(kRetrySettleMs, [this, insertion, attempt] {
            if (!m_clipboard->heldByAnotherProgram() && m_clipboard->text() == insertion->text) {
                logLine(u"✅", insertion->tag(), QStringLiteral("重试 %1 成功").arg(attempt));
                after(kSettleMs, [this, insertion] { finalCheck(insertion); });
                return;
            }
            retry(insertion, attempt + 1);
        });
    });
}

// Records what is on the clipboard just before the keys go out. A mismatch is logged as a warning
// and the paste still follows.
void TextInsertionService::finalCheck(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    if (m_clipboard->heldByAnotherProgram()) {
        logLine(u"📋", tag, QStringLiteral("发送粘贴前最终验证: 其他程序的内容（未读取）"));
        logLine(u"⚠️", tag, u"警告: 剪贴板在最终验证时内容不匹配!");
    } else if (const std::optional<QString> current = m_clipboard->text()) {
        logLine(u"📋", tag, QStringLiteral("发送粘贴前最终验证: ") + length(current));
        if (*current != insertion->text)
            logLine(u"⚠️", tag, u"警告: 剪贴板在最终验证时内容不匹配!");
    }
    postCommandV(insertion);
}

// Holds back pastes while set, and resumes a parked one on release. Setting the same value again
// does nothing, and without a parked insertion only the flag changes.
void TextInsertionService::setPastesHeld(bool held)
{
    if (m_pastesHeld == held)
        return;
    m_pastesHeld = held;
    if (held || !m_heldPaste)
        return;
    // The clipboard may have changed meanwhile: check it again first.
    std::shared_ptr<Insertion> insertion = std::exchange(m_heldPaste, nullptr);
    logLine(u"⌨️", insertion->tag(), u"快捷键已松开，继续粘贴");
    after(kSettleMs, [this, insertion] { finalCheck(insertion); });
}

bool TextInsertionService::pastesHeld() const
{
    return m_pastesHeld;
}

void TextInsertionService::postCommandV(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    if (m_pastesHeld) {
        logLine(u"⏳", tag, u"快捷键仍按住，松开后再粘贴");
        // One slot is enough because one insertion runs at a time. The parked one is neither
        // reported nor finished, so the service stays busy and later requests keep waiting or are
        // refused.
        m_heldPaste = insertion;
        return;
    }
    // Where the desktop tells which window the user was in, that one gets
    // the focus back first.
    const PasteWindow seen = m_keys->focusedTarget();
    // The window in seen was read before the hand-back, which may change the focus; the target is
    // looked up only once the focus is no longer stray.
    handBackFocus(insertion, [this, insertion, seen] {
        m_keys->findTarget(seen, [this, insertion](const PasteWindow& target) { sendPasteKeys(insertion, target); });
    });
}

void TextInsertionService::sendPasteKeys(const std::shared_ptr<Insertion>& insertion, const PasteWindow& target)
{
    const QString tag = insertion->tag();
    // The usual keys keep their long-standing log form; a terminal's are named.
    const QString keys = target.isTerminal() ? pasteKeysName(target.keys) : QStringLiteral("Cmd+V");
    if (target.isTerminal()) {
        logLine(u"🖥️", tag, QStringLiteral("焦点窗口是终端（") + target.windowClass + QStringLiteral("），改用 ") + keys);
        // Shift+Insert pastes the primary selection in these terminals, so the text must be there
        // as well as on the clipboard.
        if (target.keys == PasteKeys::shiftInsert && !m_clipboard->setSelectionText(insertion->text))
            logLine(u"⚠️", tag, u"无法设置主选区（PRIMARY）");
    }
    // The primary selection may still be on its way.
    m_clipboard->whenSettled([this, insertion, target, keys] {
        logLine(u"⌨️", insertion->tag(), QStringLiteral("发送 ") + keys + QStringLiteral("..."));
        m_keys->sendPaste(platform::TimeScale::scaled(kKeyDelayMs), target.keys,
                          [this, insertion, target, keys](const Result<void>& posted) {
                              afterPaste(insertion, target, keys, posted);
                          });
    });
}

void TextInsertionService::handBackFocus(const std::shared_ptr<Insertion>& insertion, std::function<void()> next)
{
    // With no test installed or no stray focus, next runs at once within this call. Otherwise it
    // runs from a later poll, or not at all if the wait runs out.
    if (!m_focus.strayFocus || !m_focus.strayFocus()) {
        next();
        return;
    }
    logLine(u"⏳", insertion->tag(), u"焦点在本程序的浮动窗口上，先交还焦点");
    if (m_focus.giveUp)
        m_focus.giveUp();
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    // The step refers to itself through a weak pointer, since a strong one would form a cycle that
    // is never freed.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, insertion, waited, next = std::move(next), weakPoll = std::weak_ptr(poll)] {
        if (!m_focus.strayFocus()) {
            logLine(u"✅", insertion->tag(), QStringLiteral("焦点已离开本程序的窗口（%1 ms）").arg(waited->elapsed()));
            next();
            return;
        }
        // Tested after the focus, so focus that leaves at the last moment still counts. At 20 ms a
        // poll, the 1000 ms bound allows about 50 polls.
        if (waited->elapsed() >= kFocusHandbackBoundMs) {
            const QString message = QStringLiteral("焦点未能交还给输入的窗口，文本留在剪贴板");
            logLine(u"❌", insertion->tag(), message);
            report(insertion->done, Error{focusNotReturned, message});
            finishInsertion(insertion);
            return;
        }
        if (const std::shared_ptr<std::function<void()>> again = weakPoll.lock())
            QTimer::singleShot(kFocusPollMs, this, [again] { (*again)(); });
    };
    // The timer's copy keeps the step alive between polls.
    QTimer::singleShot(kFocusPollMs, this, [poll] { (*poll)(); });
}

// Last step for both outcomes: the poster's result goes to the caller unchanged, and
// finishInsertion() follows either way.
void TextInsertionService::afterPaste(const std::shared_ptr<Insertion>& insertion, const PasteWindow& target,
                                      const QString& keys, const Result<void>& posted)
{
    const QString tag = insertion->tag();
    if (!posted) {
        logLine(u"❌", kTextInsertionServiceType, posted.error().message);
    } else {
        logLine(u"⌨️", tag, keys + QStringLiteral(" 已发送"));
        logLine(u"✅", tag,
                QStringLiteral("文本已插入（") + m_keys->way() + QStringLiteral("，") + pasteKeysName(target.keys) +
                    (target.windowClass.isEmpty() ? QString() : QStringLiteral("，窗口 ") + target.windowClass) +
                    QStringLiteral("）"));
        if (!m_keys->knowsTarget() && m_unseenPasteNotice) {
            logLine(u"📋", tag, u"桌面未告知焦点窗口，已提示用户文本也在剪贴板中");
            m_unseenPasteNotice();
        }
    }
    report(insertion->done, posted);
    finishInsertion(insertion);
}

void TextInsertionService::finishInsertion(const std::shared_ptr<Insertion>& insertion)
{
    const int number = insertion->number;
    after(kBusyAfterPasteMs, [this, number] {
        std::shared_ptr<Insertion> next;
        {
            const QMutexLocker lock(&m_lock);
            // m_isInserting stays true when the next one takes over, so no new request can slip in
            // between. Waiting insertions get their number here, so numbers follow the order of
            // starting.
            if (m_waiting.empty()) {
                m_isInserting = false;
            } else {
                next = m_waiting.front();
                m_waiting.pop_front();
                next->number = ++m_insertionCount;
            }
        }
        logLine(u"✅", kTextInsertionServiceType,
                QStringLiteral("插入操作 #") + QString::number(number) + QStringLiteral(" 完成"));
        logText(separator());
        // begin() runs after the lock is released, so a step may take m_lock itself.
        if (next)
            begin(next);
    });
}

} // namespace tarno::voice
