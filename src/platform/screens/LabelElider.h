#pragma once

#include <QString>

class QFont;
class QLabel;

namespace tarno {

// Shows `text` on the one-line label cut with an ellipsis to the label's
// width, again at every resize; the whole text stays the label's accessible
// name and tooltip. The label then takes the width its layout gives it
// (give it a stretch), however long its text.
void setElidedText(QLabel* label, const QString& text);

} // namespace tarno

namespace tarno {

// The height of `lines` lines of mixed Chinese and Latin text in `font`, the
// fallback fonts' taller lines included: what a label limited to that many
// lines needs, where the font's own line spacing is too short.
int textLinesHeight(const QFont& font, int lines);

} // namespace tarno
