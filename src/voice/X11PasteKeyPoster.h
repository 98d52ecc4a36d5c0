#pragma once

#include "voice/PasteKeyPoster.h"

#include <QByteArray>

struct _XDisplay;

namespace tarno::voice {

class SyntheticKeyLedger;

// The paste keys through XTEST on a display connection of our own. Modifier keys
// the user still holds (the Alt of the shortcut) are released first, or the
// target would see Control+Alt+V and paste nothing. Every event goes into
// the ledger, so the shortcut monitor does not take it for the user's.
// The keys follow the focused window's WM_CLASS (terminals paste with
// other keys than Control+V).
class X11PasteKeyPoster final : public PasteKeyPoster
{
public:
    explicit X11PasteKeyPoster(SyntheticKeyLedger& ledger, QByteArray displayName = {});
    ~X11PasteKeyPoster() override;

    X11PasteKeyPoster(const X11PasteKeyPoster&) = delete;
    X11PasteKeyPoster& operator=(const X11PasteKeyPoster&) = delete;

    QString way() const override;
    PasteWindow focusedTarget() override;
    Result<void> postPaste(int keyDelayMs, PasteKeys keys) override;

private:
    _XDisplay* display();

    SyntheticKeyLedger& m_ledger;
    QByteArray m_displayName;
    _XDisplay* m_display = nullptr;
    bool m_hasXTest = false;
};

} // namespace tarno::voice
