/*
 * Shows one transcription record in a window: title, date and duration, the text, and a summary if
 * there is one. The constructor builds all the widgets once from the record, and nothing here
 * updates them afterwards, so a changed record needs a new view. The shown text and the text that
 * copyText puts on the clipboard come from the same displayText call on the optimised and the
 * plain transcript, which keeps the two alike.
 */
#include "meeting/screens/LiveTranscriptionDetailView.h"

#include "meeting/screens/MeetingScreenParts.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarno::meeting {

using preferences::localized;
using preferences::localizedFormat;

namespace {

// Puts the content in a rounded, padded panel. The content moves from its earlier parent to the
// panel, which then deletes it; the panel itself belongs to the given parent.
QWidget* textBox(QWidget* content, const QColor& fill, QWidget* parent)
{
    auto* panel = new RoundedPanel(fill, 8, parent);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(12, 12, 12, 12);
    content->setParent(panel);
    l->addWidget(content);
    return panel;
}

} // namespace

LiveTranscriptionDetailView::LiveTranscriptionDetailView(const LiveTranscriptionRecord& record, QWidget* parent)
    : QWidget(parent)
    , m_record(record)
{
    setWindowTitle(localized(u"转录详情"));
    const QString text = displayText(record.optimizedTranscript, record.transcript);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbar sits in the outer layout, not in the scrolled page, so the copy button stays in
    // view however long the text is.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    toolbar->addStretch();
    m_copy = new QPushButton(symbolImageIcon(QStringLiteral(":/tarno/meeting/icons/doc.on.doc.svg"), primaryColor(this), 16),
                             localized(u"复制文本"), this);
    m_copy->setAccessibleName(localized(u"复制文本"));
    connect(m_copy, &QPushButton::clicked, this, &LiveTranscriptionDetailView::copyText);
    toolbar->addWidget(m_copy);
    outer->addLayout(toolbar);

    auto* scroll = new QScrollArea(this);
    // Lets the page follow the width of the scroll area, which the wrapped title needs.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the page width the same whether or not the content
    // overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    QFont titleFont = styleFont(TextStyle::title2);
    titleFont.setWeight(QFont::DemiBold);
    QLabel* title = plainLabel(record.title, titleFont, primaryColor(this), page);
    title->setObjectName(QStringLiteral("title"));
    title->setAccessibleName(record.title);
    title->setWordWrap(true);
    header->addWidget(title);
    auto* facts = new QHBoxLayout;
    facts->setSpacing(16);
    const QFont sub = styleFont(TextStyle::subheadline);
    facts->addWidget(symbolTextLabel(QStringLiteral("clock"), record.formattedDate(), sub, secondaryColor(this), page));
    facts->addWidget(symbolTextLabel(QStringLiteral("timer"), record.formattedDuration(), sub, secondaryColor(this), page));
    const qsizetype count = displayCharacterCount(text);
    // An empty text gets no count at all rather than a zero.
    if (count >= 1)
        facts->addWidget(symbolTextLabel(QStringLiteral("text.alignleft"), localizedFormat(u"%lld 字", {qint64(count)}),
                                         sub, secondaryColor(this), page));
    facts->addStretch();
    header->addLayout(facts);
    column->addLayout(header);
    column->addWidget(divider(page));

    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->addWidget(plainLabel(localized(u"转录文本"), styleFont(TextStyle::headline), primaryColor(this), page));
    const QFont caption = styleFont(TextStyle::caption);
    // Running optimisation comes first: a record that already holds an optimised text shows the
    // busy sign, not the finished mark, while it is being optimised again.
    if (record.isOptimizing) {
        auto* busy = new BusyIndicator(11, page);
        heading->addWidget(busy);
        QLabel* optimizing = plainLabel(localized(u"AI优化中..."), caption, secondaryColor(this), page);
        optimizing->setAccessibleName(optimizing->text());
        heading->addWidget(optimizing);
    } else if (record.optimizedTranscript) {
        QWidget* done = symbolTextLabel(QStringLiteral("checkmark.circle.fill"), localized(u"已优化"), caption,
                                        systemGreen(), page);
        heading->addWidget(done);
    }
    heading->addStretch();
    textColumn->addLayout(heading);
    // The text widget is made only when there is text; otherwise an italic placeholder fills the
    // same kind of box.
    if (!text.isEmpty()) {
        QPlainTextEdit* body = readOnlyText(text, styleFont(TextStyle::body), page);
        body->setObjectName(QStringLiteral("displayText"));
        body->setAccessibleName(localized(u"转录文本"));
        textColumn->addWidget(textBox(body, textBackground(this), page));
    } else {
        QFont italic = styleFont(TextStyle::body);
        italic.setItalic(true);
        QLabel* empty = plainLabel(localized(u"无转录内容"), italic, tertiaryColor(this), page);
        empty->setAccessibleName(empty->text());
        textColumn->addWidget(textBox(empty, textBackground(this), page));
    }
    // The summary may be absent, so its presence is tested before its content is read. An empty
    // one leaves out the heading as well.
    if (record.summary && !record.summary->isEmpty()) {
        auto* summaryColumn = new QVBoxLayout;
        summaryColumn->setSpacing(4);
        summaryColumn->addWidget(plainLabel(localized(u"摘要"), styleFont(TextStyle::headline), primaryColor(this), page));
        QPlainTextEdit* summary = readOnlyText(*record.summary, sub, page);
        summary->setObjectName(QStringLiteral("summary"));
        summary->setAccessibleName(localized(u"摘要"));
        // Half the opacity sets the summary's box apart from the transcript's.
        summaryColumn->addWidget(textBox(summary, withOpacity(textBackground(this), 0.5), page));
        textColumn->addLayout(summaryColumn);
    }
    column->addLayout(textColumn);
    // Takes the spare height, so a short record stays at the top of the page.
    column->addStretch();
    // The page is handed over once its layout is in place, as QScrollArea requires; the scroll
    // area then owns it.
    scroll->setWidget(page);
    outer->addWidget(scroll);
}

// Reads the text from m_record and not from the text widget, so the whole text is copied whatever
// is selected, and with an empty text the placeholder is not copied.
void LiveTranscriptionDetailView::copyText()
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(displayText(m_record.optimizedTranscript, m_record.transcript));
    // The clipboard takes ownership of the data, so it must not be deleted here.
    clipboard->setMimeData(data);
}

} // namespace tarno::meeting
