#pragma once

#include "voice/ClipboardAccess.h"

#include <QObject>

namespace tarno::voice {

// The clipboard through QGuiApplication::clipboard(). Our process owns the
// text it sets and must live until the target has read it. On X11 the
// holder is asked of the X server (a quick round trip), never of the other
// program; on Wayland only our own text is read; on platforms whose
// clipboard lives in this process (offscreen) everything is ours to read.
class QtClipboardAccess final : public QObject, public ClipboardAccess
{
    Q_OBJECT

public:
    explicit QtClipboardAccess(QObject* parent = nullptr);

    std::optional<QString> text() override;
    bool heldByAnotherProgram() override;
    void clear() override;
    bool setText(const QString& text) override;
    bool setSelectionText(const QString& text) override;
    int changeCount() override { return m_changes; }

private:
    int m_changes = 0;
    unsigned long m_clipboardAtom = 0;
};

} // namespace tarno::voice
