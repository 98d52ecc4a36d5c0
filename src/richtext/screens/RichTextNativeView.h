#pragma once

#include "richtext/MarkdownElement.h"
#include "richtext/TextComponent.h"

#include <QList>
#include <QString>
#include <QWidget>

class QFont;
class QTextDocument;

namespace tarno::richtext {

class AutoHeightTextView;

// Text with bold, italic, code and links and no formula, drawn natively:
// selectable, wrapping, as tall as its text.
class RichTextNativeView final : public QWidget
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

    AutoHeightTextView* textView() const { return m_view; }
    const QString& text() const { return m_text; }

private:
    QString m_text;
    AutoHeightTextView* m_view = nullptr;
};

} // namespace tarno::richtext
