/*
 * Derives an avatar's initials and colour from the mail address alone, so nothing needs to be
 * stored.
 */
#include "mail/ui/AvatarLook.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <array>

using namespace Qt::StringLiterals;

namespace tarno::mail {

QString avatarInitials(const QString& email)
{
    // An address without an @ is used whole; "@x.org" has an empty local part.
    const QString local = email.section(u'@', 0, 0);
    if (local.isEmpty())
        return u"??"_s;
    // Counts graphemes, so that a surrogate pair or combining mark is not cut apart.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, local);
    qsizetype end = 0;
    for (int taken = 0; taken < 2; ++taken) {
        const qsizetype next = graphemes.toNextBoundary();
        // The text ended early: "a" gives "A".
        if (next < 0)
            break;
        end = next;
    }
    return local.left(end).toUpper();
}

int avatarColorIndex(const QString& email)
{
    // The 8 must match the palette's size.
    return static_cast<int>(qHash(email) % 8u);
}

QColor avatarPaletteColor(int index)
{
    static const std::array<std::array<double, 3>, 8> palette{{
        {0, 0.48, 1},
        {0.58, 0.4, 0.86},
        {1, 0.18, 0.33},
        {0, 0.78, 0.78},
        {0.35, 0.34, 0.84},
        {1, 0.58, 0},
        {0, 0.78, 0.33},
        {0.99, 0.24, 0.37},
    }};
    // Brings negative indexes into range too: -3 gives 5.
    const auto& rgb = palette[static_cast<size_t>(((index % 8) + 8) % 8)];
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
}

} // namespace tarno::mail
