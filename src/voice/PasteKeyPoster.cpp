/*
 * Builds the key events that make up a paste shortcut, and provides a poster that sends none and
 * answers each request with an error.
 */
#include "voice/PasteKeyPoster.h"

namespace tarno::voice {

QString pasteKeysName(PasteKeys keys)
{
    switch (keys) {
    case PasteKeys::controlV: return QStringLiteral("Ctrl+V");
    case PasteKeys::controlShiftV: return QStringLiteral("Ctrl+Shift+V");
    case PasteKeys::shiftInsert: return QStringLiteral("Shift+Insert");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::vector<PasteKeyEvent> pasteKeyEvents(PasteKeys keys)
{
    constexpr quint32 kLeftControl = 29;
    constexpr quint32 kLeftShift = 42;
    constexpr quint32 kV = 47;
    constexpr quint32 kInsert = 110;
    constexpr quint32 kShiftMask = 1;
    constexpr quint32 kControlMask = 4;
    std::vector<std::pair<quint32, quint32>> held; // key, modifier bit
    quint32 key = kV;
    switch (keys) {
    case PasteKeys::controlV: held = {{kLeftControl, kControlMask}}; break;
    case PasteKeys::controlShiftV: held = {{kLeftControl, kControlMask}, {kLeftShift, kShiftMask}}; break;
    case PasteKeys::shiftInsert:
        held = {{kLeftShift, kShiftMask}};
        key = kInsert;
        break;
    }
    std::vector<PasteKeyEvent> events;
    quint32 mods = 0;
    // Each event carries the modifier state after it. Ctrl+Shift+V gives Ctrl down 4, Shift down
    // 5, V down and up 5, Shift up 4, Ctrl up 0.
    for (const auto& [code, bit] : held) {
        mods |= bit;
        events.push_back({code, true, mods});
    }
    events.push_back({key, true, mods});
    events.push_back({key, false, mods});
    // Modifiers are released in reverse order, after the main key, so the mask ends at zero and
    // none stays held.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        mods &= ~it->second;
        events.push_back({it->first, false, mods});
    }
    return events;
}

QString ClipboardOnlyPasteKeyPoster::way() const
{
    return QStringLiteral("剪贴板");
}

Result<void> ClipboardOnlyPasteKeyPoster::postPaste(int, PasteKeys)
{
    // The keysNotOffered code lets a caller tell this refusal from other errors.
    return Error{keysNotOffered, QStringLiteral("桌面不接受合成按键，文本留在剪贴板")};
}

} // namespace tarno::voice
