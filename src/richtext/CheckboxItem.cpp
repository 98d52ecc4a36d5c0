/*
 * Splits a check-box item's content into state and text: "[x] milk" gives checked and "milk".
 */
#include "richtext/CheckboxItem.h"

namespace tarno::richtext {

CheckboxItem CheckboxItem::fromContent(const QString& content)
{
    CheckboxItem item;
    item.isChecked = content.startsWith(u"[x]") || content.startsWith(u"[X]");
    // The space counts here: "[x]milk" is checked but keeps its whole text.
    const bool marked =
        content.startsWith(u"[x] ") || content.startsWith(u"[X] ") || content.startsWith(u"[ ] ");
    item.checkboxText = marked ? content.mid(4) : content;
    return item;
}

} // namespace tarno::richtext
