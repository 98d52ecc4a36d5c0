/*
 * Turns one parsed markdown block into child widgets. The constructor makes a zero-margin vertical
 * layout, then picks a builder by the block's kind, and that builder adds its finished widget to
 * the layout. Headings, lists, quotes and rules are put together here, while the other kinds are
 * handed to a view of their own. The transparent flag is read while building and selects white at
 * various opacities instead of the theme's colours. Everything is built once, during construction.
 */
#include "richtext/screens/MarkdownElementView.h"

#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "richtext/screens/AutoHeightTextView.h"
#include "richtext/screens/CheckboxItemView.h"
#include "richtext/screens/ImagePreviewView.h"
#include "richtext/screens/LatexBlockView.h"
#include "richtext/screens/LinkLabel.h"
#include "richtext/screens/MarkdownCodeBlockView.h"
#include "richtext/screens/RichTextStyle.h"
#include "richtext/screens/RichTextView.h"
#include "richtext/screens/TableView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarno::richtext {
namespace {

using Kind = MarkdownElementType::Kind;

// Levels 1 to 5 each have a style of their own; any other value, such as 0 or 6, falls through to
// the subheadline style, so an odd level still gets a usable font.
style::TextStyle headingStyle(qint64 level)
{
    switch (level) {
    case 1:
        return style::TextStyle::largeTitle;
    case 2:
        return style::TextStyle::title;
    case 3:
        return style::TextStyle::title2;
    case 4:
        return style::TextStyle::title3;
    case 5:
        return style::TextStyle::headline;
    default:
        return style::TextStyle::subheadline;
    }
}

// An element without children gives an empty list, so the list builders loop over nothing and add
// an empty container rather than having to test the optional.
QList<MarkdownElement> childrenOf(const MarkdownElement& element)
{
    return element.children.value_or(QList<MarkdownElement>());
}

} // namespace

MarkdownElementView::MarkdownElementView(MarkdownElement element, bool isTransparentBackground,
                                         QWidget* parent)
    : QWidget(parent), m_element(std::move(element)), m_isTransparentBackground(isTransparentBackground)
{
    // Must come before the switch: every builder reaches this object through layout(), which is
    // null until a layout is installed.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // There is no default case, so a kind added without a builder here would leave the view empty.
    switch (m_element.type.kind()) {
    case Kind::heading:
        buildHeading();
        break;
    case Kind::paragraph:
        buildParagraph();
        break;
    case Kind::codeBlock:
        buildCodeBlock();
        break;
    case Kind::bulletList:
    case Kind::numberedList:
        buildList();
        break;
    case Kind::checkboxList:
        buildCheckboxList();
        break;
    case Kind::blockquote:
        buildBlockquote();
        break;
    case Kind::horizontalRule:
        buildHorizontalRule();
        break;
    case Kind::latexBlock:
        buildLatexBlock();
        break;
    case Kind::image:
        buildImage();
        break;
    case Kind::table:
        buildTable();
        break;
    case Kind::link:
        buildLink();
        break;
    }
    // Takes the width on offer and declares that the height follows from it, since wrapped text
    // grows taller as it gets narrower.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MarkdownElementView::buildHeading()
{
    auto* text = new AutoHeightTextView(this);
    text->setObjectName(QStringLiteral("heading"));
    QFont f = style::font(headingStyle(m_element.type.level()));
    // Bold is applied to whatever style the level gave, so all headings are bold.
    f.setBold(true);
    text->setFont(f);
    text->setTextColor(m_isTransparentBackground ? style::white() : style::primary(this));
    // Set as plain text, so characters that look like markup are shown as they stand; the copy
    // item below gets the same string.
    text->setPlainText(m_element.content);
    text->setMenuItems({copyMenuItem(m_element.content)});
    // This padding belongs to the view itself and adds to the spacing of the stack: between a
    // heading and a paragraph below it there are 4 + 12 = 16 pixels.
    layout()->setContentsMargins(0, 4, 0, 4);
    layout()->addWidget(text);
}

void MarkdownElementView::buildParagraph()
{
    layout()->addWidget(new RichTextView(m_element.content, m_isTransparentBackground, this));
}

// Chooses the colours and leaves the rest to the code block view. The language is optional and is
// passed on as it is. The opaque text colour is a fixed dark grey, 0.15 of 255 or about 38 on each
// channel.
void MarkdownElementView::buildCodeBlock()
{
    const bool t = m_isTransparentBackground;
    layout()->addWidget(new MarkdownCodeBlockView(
        m_element.content, m_element.type.language(), t, t ? style::white(0.1) : style::textBackground(this),
        t ? style::white(0.7) : style::secondary(this),
        t ? style::white(0.9) : QColor::fromRgbF(0.15f, 0.15f, 0.15f), this));
}

// Serves both bullet and numbered lists, which differ only in object name and marker. Each item
// becomes a row of marker and text inside one container widget.
void MarkdownElementView::buildList()
{
    const bool numbered = m_element.type.kind() == Kind::numberedList;
    auto* list = new QWidget(this);
    list->setObjectName(numbered ? QStringLiteral("numberedList") : QStringLiteral("bulletList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    const QList<MarkdownElement> items = childrenOf(m_element);
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        // The number is the item's position plus one, so numbering starts at 1 whatever the source
        // text said. The cast makes the argument match the 64-bit %lld.
        const QString marker = numbered ? preferences::localizedFormat(u"%lld.", {static_cast<qint64>(i + 1)})
                                        : preferences::localized(u"•");
        // Its format and font before its text, which it then takes in once.
        auto* markerLabel = new QLabel(list);
        markerLabel->setObjectName(QStringLiteral("listMarker"));
        markerLabel->setTextFormat(Qt::PlainText);
        markerLabel->setFont(style::font(style::TextStyle::body));
        markerLabel->setText(marker);
        // The stack's fixedWidthOf() recognises this policy and takes the label at its size hint
        // when guessing text widths. With 400 pixels and a marker 14 wide, the text is preset to
        // 400 - 8 - 14 = 378.
        markerLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Level with the first line of the 14-pixel item text.
        markerLabel->setContentsMargins(0, 1, 0, 0);
        QPalette p = markerLabel->palette();
        p.setColor(QPalette::WindowText,
                   m_isTransparentBackground ? style::white(0.7) : style::secondary(this));
        markerLabel->setPalette(p);
        // Without the top alignment, the fixed-height marker would be centred beside an item that
        // wraps onto several lines.
        row->addWidget(markerLabel, 0, Qt::AlignTop);
        row->addWidget(new RichTextView(items.at(i).content, m_isTransparentBackground, list), 1);
        rows->addLayout(row);
    }
    layout()->addWidget(list);
}

// Only an item's content is handed on, so the checkbox view has to draw its whole row from that
// string.
void MarkdownElementView::buildCheckboxList()
{
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("checkboxList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    for (const MarkdownElement& item : childrenOf(m_element))
        rows->addWidget(new CheckboxItemView(item.content, m_isTransparentBackground, list));
    layout()->addWidget(list);
}

// A tinted panel holds a narrow bar and the italic text side by side. Of 400 pixels the text gets
// 400 - 24 (margins) - 4 (bar) - 12 (gap) = 360.
void MarkdownElementView::buildBlockquote()
{
    auto* quote =
        new RoundedPanel(m_isTransparentBackground ? style::white(0.05) : style::blue(0.05), 8, this);
    quote->setObjectName(QStringLiteral("blockquote"));
    auto* row = new QHBoxLayout(quote);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(12);
    auto* bar = new RoundedPanel(m_isTransparentBackground ? style::white(0.6) : style::blue(), 0, quote);
    bar->setObjectName(QStringLiteral("quoteBar"));
    // Equal minimum and maximum widths also let the stack's width guess subtract the bar exactly.
    bar->setFixedWidth(4);
    row->addWidget(bar);
    auto* text = new AutoHeightTextView(quote);
    text->setObjectName(QStringLiteral("quoteText"));
    QFont f = style::font(style::TextStyle::body);
    f.setItalic(true);
    text->setFont(f);
    text->setTextColor(m_isTransparentBackground ? style::white() : style::primary(this));
    text->setPlainText(m_element.content);
    text->setMenuItems({copyMenuItem(m_element.content)});
    row->addWidget(text, 1);
    layout()->addWidget(quote);
}

void MarkdownElementView::buildHorizontalRule()
{
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("horizontalRule"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    // A plain frame line is drawn in the WindowText colour, so that role sets the colour of the
    // rule.
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, m_isTransparentBackground
                                         ? style::white(0.3)
                                         : style::withOpacity(style::secondary(this), 0.4));
    line->setPalette(p);
    // 8 + 1 + 8 makes 17 pixels, the height the stack's estimatedHeight() returns for a rule;
    // change both together so nothing shifts when the rule is built.
    layout()->setContentsMargins(0, 8, 0, 8);
    layout()->addWidget(line);
}

void MarkdownElementView::buildLatexBlock()
{
    layout()->addWidget(new LatexBlockView(m_element.content, m_isTransparentBackground, this));
}

// The address and alternative text come from the element's type; its content is not used here.
void MarkdownElementView::buildImage()
{
    layout()->addWidget(new ImagePreviewView(m_element.type.url(), m_element.type.altText(),
                                             m_isTransparentBackground, this));
}

void MarkdownElementView::buildTable()
{
    layout()->addWidget(
        new TableView(m_element.type.headers(), m_element.type.rows(), m_isTransparentBackground, this));
}

// Like an image, a link keeps its data in the type. The label is not given the transparent flag,
// so its look is the same on both backgrounds.
void MarkdownElementView::buildLink()
{
    layout()->addWidget(new LinkLabel(m_element.type.text(), m_element.type.url(), this));
}

} // namespace tarno::richtext
