#pragma once

#include <QString>

namespace tarno::richtext {

// What a check-box item starts with, read from its content ("[x] text").
struct CheckboxItem
{
    bool isChecked = false;
    QString checkboxText;

    static CheckboxItem fromContent(const QString& content);
};

} // namespace tarno::richtext
