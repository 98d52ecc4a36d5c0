#include "richtext/screens/DocumentHeight.h"

#include <QAbstractTextDocumentLayout>
#include <QSignalBlocker>
#include <QTextDocument>

#include <memory>

namespace tarno::richtext {

double documentHeightAt(QTextDocument& document, int textWidth, bool onScreen,
                        const std::function<void(QTextDocument& copy)>& prepareCopy)
{
    const bool laidOut = document.pageSize().width() == textWidth;
    if (laidOut || !onScreen) {
        if (!laidOut) {
            // A browser showing the document, hidden with its view, fits its
            // scroll range to the new size only once it is given that size.
            const QSignalBlocker quiet(document.documentLayout());
            document.setTextWidth(textWidth);
        }
        return document.size().height();
    }
    std::unique_ptr<QTextDocument> copy(document.clone());
    prepareCopy(*copy);
    copy->setTextWidth(textWidth);
    return copy->size().height();
}

} // namespace tarno::richtext
