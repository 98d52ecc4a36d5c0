/*
 * Builds a table out of nested layouts: a column of row widgets, each a line of text cells with
 * thin dividers between them. The constructor creates everything, formatting each cell's Markdown
 * through the native text view's helpers and recording the cells by row in m_cells. paintEvent()
 * adds just the rounded border around the rows.
 */
#include "richtext/screens/TableView.h"

#include "richtext/MarkdownParser.h"
#include "richtext/screens/AutoHeightTextView.h"
#include "richtext/screens/ExternalLinks.h"
#include "richtext/screens/RichTextNativeView.h"
#include "richtext/screens/RichTextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarno::richtext {
namespace {

// Draws the line as a one-pixel widget filled with its background colour. The frame's own shape is
// switched off, so the given shape only decides which dimension is fixed.
QFrame* divider(QFrame::Shape shape, const QColor& color, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, color);
    line->setPalette(p);
    if (shape == QFrame::VLine)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

} // namespace

TableView::TableView(QStringList headers, QList<QStringList> rows, bool isTransparentBackground,
                     QWidget* parent)
    : QWidget(parent), m_isTransparentBackground(isTransparentBackground)
{
    setObjectName(QStringLiteral("table"));
    auto* layout = new QVBoxLayout(this);
    // Child widgets paint over their parent, so this one-pixel margin keeps the rows from covering
    // the straight edges of the border.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    const QColor lineColor =
        style::withOpacity(isTransparentBackground ? style::white() : style::secondary(this), 0.5);

    // Appends one row to the layout and to m_cells. It captures locals by reference, so it may
    // only run inside this constructor.
    auto addRow = [&](const QStringList& texts, bool header) {
        auto* row = new QWidget(this);
        if (header) {
            row->setAutoFillBackground(true);
            QPalette p = row->palette();
            p.setColor(QPalette::Window, isTransparentBackground
                                             ? style::white(0.1)
                                             : style::withOpacity(style::secondary(this), 0.1));
            row->setPalette(p);
        }
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        QList<AutoHeightTextView*> cells;
        // The row has as many cells as it has texts; it is not padded to the header's length. Two
        // texts under three headers take half the width each, so their divider does not line up
        // with those above.
        for (qsizetype i = 0; i < texts.size(); ++i) {
            auto* cell = new AutoHeightTextView(row);
            cell->setPadding(8);
            const QFont font = style::font(header ? style::TextStyle::headline : style::TextStyle::body);
            const QColor color = isTransparentBackground ? (header ? style::white() : style::white(0.9))
                                                         : style::primary(this);
            cell->setFont(font);
            cell->setTextColor(color);
            // Bold, italic, code and links as in a paragraph; a formula stays text.
            const QString& text = texts.at(i);
            // The document gets the same font and colour as were set on the cell, so formatted
            // runs and the widget's own settings agree.
            RichTextNativeView::fillDocument(
                RichTextNativeView::buildComponents(text, MarkdownParser::parseInlineFormatting(text)), font,
                color, *cell->document());
            // The menu item gets the cell's source text, Markdown marks included, not the
            // formatted text.
            cell->setMenuItems({copyMenuItem(text)});
            connect(cell, &AutoHeightTextView::anchorClicked, this,
                    [](const QUrl& url) { openExternalLink(url); });
            // Equal stretch shares the width among the cells; the dividers have none and stay one
            // pixel wide.
            rowLayout->addWidget(cell, 1);
            cells.append(cell);
            if (i + 1 < texts.size())
                rowLayout->addWidget(divider(QFrame::VLine, lineColor, row));
        }
        layout->addWidget(row);
        m_cells.append(cells);
    };

    // No divider follows the header, whose tinted background sets it apart. Without headers the
    // first data row becomes row 0 of m_cells.
    if (!headers.isEmpty())
        addRow(headers, true);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        addRow(rows.at(r), false);
        // Dividers go between data rows only: three rows get two, and the last one meets the
        // border.
        if (r + 1 < rows.size())
            layout->addWidget(divider(QFrame::HLine, lineColor, this));
    }
}

void TableView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the stroke inside the
    // widget. At a width of 200 the path runs from 0.5 to 199.5 and the stroke covers 0 to 200.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Worked out at each paint, so the border follows a palette change; the divider and header
    // colours are fixed at construction.
    const QColor border =
        style::withOpacity(m_isTransparentBackground ? style::white() : style::secondary(this), 0.3);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}

} // namespace tarno::richtext
