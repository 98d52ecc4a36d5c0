#pragma once

#include "richtext/KatexLoader.h"

#include <QString>

namespace tarno::richtext {

// The self-contained page that typesets one formula and posts
// "renderComplete" with its size or an error.
class LatexPage final
{
public:
    static QString buildHTML(const QString& latexCode, bool isTransparentBackground, bool isInline);
    static QString buildHTML(const QString& latexCode, bool isTransparentBackground, bool isInline,
                             const KatexAssets& assets);
};

} // namespace tarno::richtext
