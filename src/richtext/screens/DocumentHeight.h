#pragma once

#include <functional>

class QTextDocument;

namespace tarno::richtext {

// The height of the document's text laid out `textWidth` wide. A document
// not on screen, or laid out at that width already, is laid out there itself:
// it is most likely shown at that width next, so one layout serves both. One
// on screen at another width is measured on a copy, so that the text shown
// keeps its lines; `prepareCopy` gives the copy what the view adds to its
// document (font, wrapping, paint device).
double documentHeightAt(QTextDocument& document, int textWidth, bool onScreen,
                        const std::function<void(QTextDocument& copy)>& prepareCopy);

} // namespace tarno::richtext
