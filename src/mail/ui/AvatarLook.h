#pragma once

#include <QColor>
#include <QString>

namespace tarno::mail {

// Up to two user-perceived characters of the part before the first "@",
// upper-cased; "??" when that part is empty.
QString avatarInitials(const QString& email);

// 0 to 7, the same for one address during a run.
int avatarColorIndex(const QString& email);
// The disc colour of the palette entry; the index is taken modulo 8.
QColor avatarPaletteColor(int index);
inline QColor avatarColor(const QString& email)
{
    return avatarPaletteColor(avatarColorIndex(email));
}

} // namespace tarno::mail
