#pragma once

// A clipboard and paste keys in memory, for the insertion service and the
// pipelines that use it.
#include "platform/Result.h"
#include "voice/ClipboardAccess.h"
#include "voice/PasteKeyPoster.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarno::test {

struct ClipboardState
{
    std::optional<QString> text;
    int changes = 0;
    bool readable = true;
    // Another program that takes the clipboard right after every write.
    std::optional<QString> meddler;
    bool heldByOther = false;
    // Reads of another program's contents: each would wait on that program.
    int foreignReads = 0;
    // The primary selection, where it was set.
    std::optional<QString> selection;
};

class FakeClipboard final : public voice::ClipboardAccess
{
public:
    explicit FakeClipboard(ClipboardState& state) : m_state(state) {}
    std::optional<QString> text() override
    {
        if (m_state.heldByOther) {
            ++m_state.foreignReads;
            return m_state.text;
        }
        return m_state.readable ? m_state.text : std::nullopt;
    }
    bool heldByAnotherProgram() override { return m_state.heldByOther; }
    void clear() override
    {
        m_state.text.reset();
        m_state.heldByOther = false;
        ++m_state.changes;
    }
    bool setText(const QString& text) override
    {
        m_state.text = m_state.meddler ? *m_state.meddler : text;
        m_state.heldByOther = m_state.meddler.has_value();
        ++m_state.changes;
        return true;
    }
    bool setSelectionText(const QString& text) override
    {
        m_state.selection = text;
        return true;
    }
    int changeCount() override { return m_state.changes; }

private:
    ClipboardState& m_state;
};

struct KeysState
{
    QList<int> posts;
    // The keys of each post, and the window the fake says has the focus.
    QList<voice::PasteKeys> keys;
    voice::PasteWindow focused;
    // False: the desktop does not say which window has the focus.
    bool knowsTarget = true;
    std::optional<Error> failure;
    // What the clipboard held at each paste.
    QList<std::optional<QString>> pasted;
    const ClipboardState* clipboard = nullptr;
};

class FakeKeys final : public voice::PasteKeyPoster
{
public:
    explicit FakeKeys(KeysState& state) : m_state(state) {}
    QString way() const override { return QStringLiteral("fake"); }
    voice::PasteWindow focusedTarget() override { return m_state.focused; }
    bool knowsTarget() const override { return m_state.knowsTarget; }
    Result<void> postPaste(int keyDelayMs, voice::PasteKeys keys) override
    {
        m_state.posts << keyDelayMs;
        m_state.keys << keys;
        if (m_state.failure)
            return *m_state.failure;
        if (m_state.clipboard)
            m_state.pasted << m_state.clipboard->text;
        return {};
    }

private:
    KeysState& m_state;
};

} // namespace tarno::test
