#pragma once

#include "richtext/MarkdownElement.h"
#include "richtext/TextComponent.h"
#include "richtext/screens/AutoHeightTextView.h"

#include <QList>
#include <QString>

class QFont;
class QTextDocument;

namespace tarno::richtext {

// Text with bold, italic, code and links and no formula, drawn natively:
// selectable, wrapping, as tall as its text.
class RichTextNativeView final : public AutoHeightTextView
{
    Q_OBJECT
public:
    static constexpr int fontSize = 14;

    RichTextNativeView(QString text, QList<InlineFormatSegment> segments, bool isTransparentBackground,
                       QWidget* parent = nullptr);

    static QList<TextComponent> buildComponents(const QString& text,
                                                const QList<InlineFormatSegment>& segments);
    // Fills the document with the runs, each its own piece.
    static void buildAttributedString(const QList<TextComponent>& runs, bool isTransparentBackground,
                                      const QColor& primary, QTextDocument& document);
    // The same with another font and text colour (a table cell's).
    static void fillDocument(const QList<TextComponent>& runs, const QFont& font, const QColor& textColor,
                             QTextDocument& document);

    // The view the text shows in: this one.
    AutoHeightTextView* textView() { return this; }
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

} // namespace tarno::richtext
