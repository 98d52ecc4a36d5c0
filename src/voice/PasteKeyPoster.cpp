#include "voice/PasteKeyPoster.h"

namespace tarno::voice {

QString pasteKeysName(PasteKeys keys)
{
    switch (keys) {
    case PasteKeys::controlV: return QStringLiteral("Ctrl+V");
    case PasteKeys::controlShiftV: return QStringLiteral("Ctrl+Shift+V");
    case PasteKeys::shiftInsert: return QStringLiteral("Shift+Insert");
    }
    return {};
}

QString ClipboardOnlyPasteKeyPoster::way() const
{
    return QStringLiteral("剪贴板");
}

Result<void> ClipboardOnlyPasteKeyPoster::postPaste(int, PasteKeys)
{
    return Error{keysNotOffered, QStringLiteral("桌面不接受合成按键，文本留在剪贴板")};
}

} // namespace tarno::voice
