#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tarno::settings {

// The setup step's name for a key code: "key.fn", "key.left.control", else
// the text of "key" followed by the code.
QString shortcutKeyName(quint16 keyCode);
// The usage guide's name: "V" for 9, "key.space" for 49, else as above.
QString guideShortcutKeyName(quint16 keyCode);
// The quick tab's text: "⌘", "⇧", "⌥", "⌃" for the bits set, then the key's
// name from its own table ("键<code>" for the rest), joined with "+".
QString shortcutDisplayName(quint16 keyCode, quint64 modifiers);
// The wizard pages' glyphs in their fixed order: "⌃", "⌥", "⇧", "⌘".
QStringList wizardModifierGlyphs(quint64 modifiers);
// The hint key of the usage guide for a recognition language.
QString languageHintKey(const QString& voiceInputLanguage);

} // namespace tarno::settings
