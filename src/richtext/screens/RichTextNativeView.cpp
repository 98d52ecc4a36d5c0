/*
 * Shows text with inline formatting in a native text document instead of a web page. Text and
 * segments become typed runs, and each run is inserted with a character format matching its type.
 * The constructor does this once, then connects the copy menu and link clicks.
 */
#include "richtext/screens/RichTextNativeView.h"

#include "richtext/LinkPolicy.h"
#include "richtext/screens/ExternalLinks.h"
#include "richtext/screens/RichTextStyle.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

namespace tarno::richtext {

QList<TextComponent> RichTextNativeView::buildComponents(const QString& text,
                                                         const QList<InlineFormatSegment>& segments)
{
    return TextComponent::build(text, segments);
}

// Fixes the font size and picks the text colour; fillDocument() does the work and accepts any font
// and colour.
void RichTextNativeView::buildAttributedString(const QList<TextComponent>& runs, bool isTransparentBackground,
                                               const QColor& primary, QTextDocument& document)
{
    fillDocument(runs, style::systemFont(fontSize), isTransparentBackground ? style::white() : primary,
                 document);
}

void RichTextNativeView::fillDocument(const QList<TextComponent>& runs, const QFont& font,
                                      const QColor& textColor, QTextDocument& document)
{
    // The document is emptied first, so one already in use can be refilled.
    document.clear();
    document.setDocumentMargin(0);
    QTextCursor cursor(&document);
    // One change for the whole text: laid out once, not after each run.
    cursor.beginEditBlock();
    QTextBlockFormat block;
    // Adds 2 pixels between lines on top of the font's own line height.
    block.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);

    // Every run starts from the text's own font and colour; the formats of
    // bold, italic and code are made once for the text, on first use.
    QTextCharFormat plain;
    plain.setFont(font);
    plain.setForeground(textColor);
    std::optional<QTextCharFormat> bold;
    std::optional<QTextCharFormat> italic;
    std::optional<QTextCharFormat> code;
    for (const TextComponent& run : runs) {
        // A run has one type, so formats do not combine; anything unhandled stays plain.
        const QTextCharFormat* format = &plain;
        QTextCharFormat link;
        QString piece = run.content;
        switch (run.type) {
        case TextComponent::Type::text:
            break;
        case TextComponent::Type::bold:
            if (!bold) {
                bold = plain;
                bold->setFontWeight(QFont::Bold);
            }
            format = &*bold;
            break;
        case TextComponent::Type::italic:
            if (!italic) {
                italic = plain;
                italic->setFontItalic(true);
            }
            format = &*italic;
            break;
        case TextComponent::Type::code:
            if (!code) {
                QFont mono = style::monospaced(style::TextStyle::body);
                // pixelSize() is -1 for a font set in points; the default size is used then.
                mono.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() : fontSize);
                code = plain;
                code->setFont(mono);
                code->setForeground(style::purple());
            }
            format = &*code;
            // The corner marks become part of the document, so x is shown as ⌜x⌝; the copy menu
            // item uses the original text without them.
            piece = QChar(0x231C) + run.content + QChar(0x231D);
            break;
        case TextComponent::Type::link:
            // Made anew for each run, since every link carries its own address.
            link = plain;
            link.setForeground(style::blue());
            link.setFontUnderline(true);
            // If no URL comes back, the run still looks like a link but has no anchor to click.
            if (const auto url = linkURL(run.url)) {
                link.setAnchor(true);
                link.setAnchorHref(url->toString(QUrl::FullyEncoded));
            }
            format = &link;
            break;
        }
        // Line breaks inside a run stay line breaks, not paragraphs.
        piece.replace(u'\n', QChar::LineSeparator);
        cursor.insertText(piece, *format);
    }
    cursor.endEditBlock();
}

RichTextNativeView::RichTextNativeView(QString text, QList<InlineFormatSegment> segments,
                                       bool isTransparentBackground, QWidget* parent)
    : AutoHeightTextView(parent), m_text(std::move(text))
{
    setObjectName(QStringLiteral("richTextNative"));
    setFont(style::systemFont(fontSize));
    // Reads m_text because the parameter has been moved from. The primary colour is looked up
    // once, here.
    buildAttributedString(buildComponents(m_text, segments), isTransparentBackground, style::primary(this),
                          *document());
    setMenuItems({copyMenuItem(m_text)});
    connect(this, &AutoHeightTextView::anchorClicked, this, [](const QUrl& url) { openExternalLink(url); });
}

} // namespace tarno::richtext
