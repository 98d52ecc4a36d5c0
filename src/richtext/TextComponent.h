#pragma once

#include "richtext/MarkdownElement.h"

#include <QList>
#include <QString>

namespace tarno::richtext {

// One run of the native rich-text renderer.
struct TextComponent
{
    enum class Type
    {
        text,
        bold,
        italic,
        code,
        link,
    };

    Type type = Type::text;
    // The run's text; a link's label.
    QString content;
    // A link's target.
    QString url;

    friend bool operator==(const TextComponent&, const TextComponent&) = default;

    // The plain text between segments becomes text runs; an inline formula
    // without a page to typeset it shows its code as text.
    static QList<TextComponent> build(const QString& text, const QList<InlineFormatSegment>& segments);
};

} // namespace tarno::richtext
