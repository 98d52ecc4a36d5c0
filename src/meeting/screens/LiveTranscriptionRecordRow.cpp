/*
 * Builds one list row for a stored live transcription and switches its preview between a short and
 * a full form. The constructor lays out title, preview and facts from the record, then hands over
 * to updatePreview, which derives the preview and the button's look from m_record and m_expanded.
 * A click on the expand button goes through setExpanded to the same method, so both stay in step
 * with the flag. A left click elsewhere on the row emits activated with the row's own copy of the
 * record.
 */
#include "meeting/screens/LiveTranscriptionRecordRow.h"

#include "platform/screens/LabelElider.h"

#include "meeting/screens/MeetingScreenParts.h"
#include "platform/Characters.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::meeting {

using preferences::localized;
using preferences::localizedFormat;

namespace {
// Compared with a strict "greater than": a text of 100 characters gets no expand button, one of
// 101 does.
constexpr qsizetype kExpandableLength = 100;
} // namespace

LiveTranscriptionRecordRow::LiveTranscriptionRecordRow(const LiveTranscriptionRecord& record, QWidget* parent)
    : QWidget(parent)
    , m_record(record)
{
    setAccessibleName(record.title);
    setCursor(Qt::PointingHandCursor);
    const QString text = displayText(record.optimizedTranscript, record.transcript);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    QLabel* title = plainLabel(record.title, styleFont(TextStyle::headline), primaryColor(this), this);
    title->setObjectName(QStringLiteral("title"));
    title->setAccessibleName(record.title);
    titleRow->addWidget(title);
    if (record.isOptimizing) {
        auto* busy = new BusyIndicator(11, this);
        busy->setFixedSize(16, 16);
        busy->setAccessibleName(QStringLiteral("AI优化中"));
        titleRow->addWidget(busy);
    }
    titleRow->addStretch();
    column->addLayout(titleRow);

    m_preview = plainLabel(QString(), styleFont(TextStyle::subheadline), secondaryColor(this), this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setWordWrap(true);
    // Whole lines from the top: a centred text taller than two lines would
    // lose half of its first and last lines.
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_preview);

    auto* facts = new QHBoxLayout;
    facts->setSpacing(12);
    const QFont caption = styleFont(TextStyle::caption);
    facts->addWidget(symbolTextLabel(QStringLiteral("clock"), record.formattedDate(), caption, secondaryColor(this), this));
    facts->addWidget(symbolTextLabel(QStringLiteral("timer"), record.formattedDuration(), caption, secondaryColor(this), this));
    // An empty text yields no count label at all rather than a zero.
    const qsizetype count = displayCharacterCount(text);
    if (count >= 1)
        facts->addWidget(symbolTextLabel(QStringLiteral("text.alignleft"), localizedFormat(u"%lld 字", {qint64(count)}),
                                         caption, secondaryColor(this), this));
    // For shorter texts m_expand stays null, so updatePreview and users of expandButton() must
    // allow for that. The test looks at the transcript text, not the summary: a long summary over
    // a short text gets no button.
    if (!text.isEmpty() && characterCount(text) > kExpandableLength) {
        m_expand = new QPushButton(this);
        m_expand->setFlat(true);
        m_expand->setFont(caption);
        m_expand->setCursor(Qt::PointingHandCursor);
        m_expand->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(cssColor(systemBlue())));
        connect(m_expand, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
        facts->addWidget(m_expand);
    }
    facts->addStretch();
    column->addLayout(facts);
    // Comes last because it fills m_preview and m_expand, which have to exist by now.
    updatePreview();
}

void LiveTranscriptionRecordRow::setExpanded(bool expanded)
{
    // Works without an expand button too, and emits nothing: an owner that wants to keep the state
    // reads isExpanded().
    m_expanded = expanded;
    updatePreview();
}

void LiveTranscriptionRecordRow::updatePreview()
{
    const QString text = displayText(m_record.optimizedTranscript, m_record.transcript);
    QString shown;
    bool limited = true;
    QFont font = styleFont(TextStyle::subheadline);
    QColor colour = secondaryColor(this);
    // The summary stands in for the text while collapsed, even when there is no text. With a
    // summary and a 300-character text, the collapsed row shows two lines of summary and the
    // expanded row the whole text. An expanded row without text falls through to the notice below,
    // still limited to two lines.
    if (m_record.summary && !m_expanded) {
        shown = *m_record.summary;
    } else if (text.isEmpty()) {
        shown = localized(u"无转录内容");
        font.setItalic(true);
        colour = tertiaryColor(this);
    } else {
        shown = text;
        limited = !m_expanded;
    }
    m_preview->setFont(font);
    setLabelColor(m_preview, colour);
    m_preview->setText(shown);
    m_preview->setAccessibleName(shown);
    // At most two lines while collapsed.
    m_preview->setMaximumHeight(limited ? textLinesHeight(font, 2) : QWIDGETSIZE_MAX);
    if (m_expand) {
        m_expand->setText(m_expanded ? localized(u"收起") : localized(u"展开"));
        m_expand->setAccessibleName(m_expand->text());
        m_expand->setIcon(symbolImageIcon(
            QStringLiteral(":/tarno/meeting/icons/") + (m_expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down")) +
                QStringLiteral(".svg"),
            systemBlue(), 10));
    }
}

void LiveTranscriptionRecordRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class ignores the event, so it also travels on to the parent widget.
    QWidget::mouseReleaseEvent(event);
    // The widget that took the press also gets the release, wherever the pointer is by then; the
    // position test lets the user cancel by dragging off the row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT activated(m_record);
}

} // namespace tarno::meeting
