/*
 * Shows one stored meeting as a scrollable page and lets the user rename it, tick its action
 * items, copy its text or delete it. The view works on its own copy of the record, and rebuild()
 * turns that copy plus a few state fields (editing flag, expanded flags, ticked positions) into a
 * fresh widget tree. Renaming, ticking and folding change that state and run rebuild() again, so
 * no widget is patched in place. Title edits and deletion go to the record manager, which is held
 * by reference and must outlive the view, and signals tell the opener about both.
 */
#include "meeting/screens/MeetingRecordDetailView.h"

#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/screens/MeetingScreenParts.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <map>

namespace tarno::meeting {

using preferences::localized;
using preferences::localizedFormat;

namespace {

// The name is spliced into a resource path: "pencil" becomes ":/tarno/meeting/icons/pencil.svg". A
// new name therefore needs an SVG of that name in the resources.
QIcon icon(const QString& name, const QColor& color, int size = 14)
{
    return symbolImageIcon(QStringLiteral(":/tarno/meeting/icons/") + name + QStringLiteral(".svg"), color, size);
}

// Wraps content in a filled rounded panel and returns the panel. The content is reparented into
// it, so callers place only the panel, and deleting the panel deletes the content too.
QWidget* box(QWidget* content, const QColor& fill, double radius, int inset, QWidget* parent, bool stretch = true)
{
    auto* panel = new RoundedPanel(fill, radius, parent);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(inset, inset, inset, inset);
    content->setParent(panel);
    l->addWidget(content);
    // Maximum makes the size hint the widest the panel gets, so a short list keeps a narrow
    // background instead of filling the row.
    if (!stretch)
        panel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return panel;
}

void putOnClipboard(const QString& text)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    // The clipboard takes ownership of the mime data in setMimeData(), so it gets no parent and
    // must not be deleted here.
    auto* data = new QMimeData;
    data->setText(text);
    clipboard->setMimeData(data);
}

// Works on a copy of the font: size and weight carry over from the caller's font, and only the
// family is replaced.
QFont monospaced(QFont font)
{
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("monospace")});
    return font;
}

} // namespace

// Shared by rebuild() and outside callers as the exact prefix of the notice. It does not go
// through localized(), so it reads the same in every language.
QString MeetingRecordDetailView::keptAudioText()
{
    return QStringLiteral("录音文件已保留: ");
}

QString MeetingRecordDetailView::formatTime(double seconds)
{
    // Times the service would never send are shown as zero.
    if (!std::isfinite(seconds) || std::abs(seconds) > double(std::numeric_limits<qint64>::max() / 2))
        seconds = 0;
    // Fractions are cut off, not rounded, and minutes are not folded into hours. 59.9 gives n = 59
    // and "00:59"; 3725 gives m = 62, s = 3725 - 3720 = 5 and "62:05".
    const auto n = qint64(seconds);
    const qint64 m = n / 60;
    const qint64 s = n - 60 * m;
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
}

// The number is rounded to one decimal before it enters the localized pattern, so 12.34 shows as
// "12.3" whatever the translation of the unit is.
QString MeetingRecordDetailView::formatSeconds(double seconds)
{
    return localizedFormat(u"%@秒", {QString::asprintf("%.1f", seconds)});
}

// Builds the fixed frame once: a scroll area holding a page whose layout is m_page. Everything
// that depends on the record is left to rebuild(), which needs m_page to be set and so runs last.
MeetingRecordDetailView::MeetingRecordDetailView(MeetingRecordManager& records, const MeetingRecord& record,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_records(records)
    , m_record(record)
{
    setWindowTitle(localized(u"会议详情"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A permanent scroll bar keeps the page width constant; otherwise the text would wrap anew
    // whenever folding a section made the bar come or go.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget(scroll);
    m_page = new QVBoxLayout(page);
    m_page->setContentsMargins(20, 20, 20, 20);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    rebuild();
}

// Builds a foldable block: a flat button as its header and, while *expanded is true, the body
// below it. It takes over body and headerExtra in both states. The expanded pointer is kept by the
// click handler, so it must point to a field of this view and not to a local variable. When
// headerExtra is given it replaces the heading label, and the heading serves only as the
// accessible name.
QWidget* MeetingRecordDetailView::section(const QString& heading, bool* expanded, QWidget* body, QWidget* headerExtra)
{
    auto* column = new QWidget(m_content);
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto* toggle = new QPushButton(column);
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setAccessibleName(heading);
    auto* row = new QHBoxLayout(toggle);
    row->setContentsMargins(0, 0, 0, 0);
    if (headerExtra) {
        headerExtra->setParent(toggle);
        row->addWidget(headerExtra);
    } else {
        row->addWidget(plainLabel(heading, styleFont(TextStyle::headline), primaryColor(this), toggle));
    }
    row->addStretch();
    row->addWidget(symbolLabel(*expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                               secondaryColor(this), 10, toggle));
    // The labels lie on top of the button and would take the clicks meant for it. This has to run
    // after the whole header is filled, since only children present now are covered.
    for (QWidget* w : toggle->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggle->setMinimumHeight(24);
    connect(toggle, &QPushButton::clicked, this, [this, expanded] {
        *expanded = !*expanded;
        // The clicked button belongs to the content that rebuild() replaces, so the rebuild waits
        // until the click has been fully handled.
        QTimer::singleShot(0, this, &MeetingRecordDetailView::rebuild);
    });
    l->addWidget(toggle);
    if (*expanded) {
        body->setParent(column);
        l->addWidget(body);
    } else {
        // A folded body was built by the caller but is not placed anywhere, so it is discarded
        // here instead of lingering as a stray child of the content widget.
        body->deleteLater();
    }
    return column;
}

// Replaces the whole page content with widgets made from m_record and the state fields. Pointers
// to child widgets from before a call are stale afterwards; m_titleField and m_delete are set anew
// here. State that must survive has to live in a field of the view, as the ticks and the expanded
// flags do.
void MeetingRecordDetailView::rebuild()
{
    if (m_content)
        m_content->deleteLater();
    // The old field goes away with the old content, so the pointer is cleared first. It stays null
    // unless the editing branch below creates a new field, and saveTitle() relies on that.
    m_titleField = nullptr;
    // The parent is the scrolled page, because m_page is the layout installed on it.
    m_content = new QWidget(m_page->parentWidget());
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    const MeetingRecord& r = m_record;

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(0, 0, 0, 8);
    QFont titleFont = styleFont(TextStyle::title2);
    titleFont.setWeight(QFont::DemiBold);
    if (!m_editingTitle) {
        auto* titleRow = new QHBoxLayout;
        // The placeholder is for display only; m_record.title stays empty, and the edit field
        // starts from the real, empty title.
        const QString shown = r.title.isEmpty() ? QStringLiteral("未命名会议") : r.title;
        QLabel* title = plainLabel(shown, titleFont, primaryColor(this), m_content);
        title->setObjectName(QStringLiteral("title"));
        title->setAccessibleName(shown);
        titleRow->addWidget(title);
        auto* pencil = new QPushButton(icon(QStringLiteral("pencil"), secondaryColor(this), 12), QString(), m_content);
        pencil->setFlat(true);
        pencil->setObjectName(QStringLiteral("editTitle"));
        pencil->setAccessibleName(localized(u"编辑标题"));
        connect(pencil, &QPushButton::clicked, this, &MeetingRecordDetailView::startEditingTitle);
        titleRow->addWidget(pencil);
        titleRow->addStretch();
        header->addLayout(titleRow);
    } else {
        // Return is the one key wired here to end editing. It leads to saveTitle(), which clears
        // the editing flag and brings the label back.
        m_titleField = new QLineEdit(m_content);
        m_titleField->setPlaceholderText(localized(u"会议标题"));
        m_titleField->setAccessibleName(localized(u"会议标题"));
        m_titleField->setFont(styleFont(TextStyle::title2));
        m_titleField->setText(r.title);
        connect(m_titleField, &QLineEdit::returnPressed, this, &MeetingRecordDetailView::saveTitle);
        header->addWidget(m_titleField);
    }
    auto* facts = new QHBoxLayout;
    facts->setSpacing(16);
    const QFont sub = styleFont(TextStyle::subheadline);
    facts->addWidget(symbolTextLabel(QStringLiteral("calendar"), r.formattedDate(), sub, secondaryColor(this), m_content));
    facts->addWidget(symbolTextLabel(QStringLiteral("timer"), r.formattedDuration(), sub, secondaryColor(this), m_content));
    if (!r.correctedText.isEmpty())
        facts->addWidget(symbolTextLabel(QStringLiteral("text.alignleft"),
                                         localizedFormat(u"%lld字", {qint64(displayCharacterCount(r.correctedText))}),
                                         sub, secondaryColor(this), m_content));
    facts->addStretch();
    header->addLayout(facts);
    // What went wrong while it was recorded or processed.
    QStringList notices;
    if (r.interruption)
        notices.append(*r.interruption);
    if (r.processingError)
        notices.append(*r.processingError);
    if (r.diarizationError)
        notices.append(MeetingRecordViewModel::diarizationFailedText() + *r.diarizationError);
    // The audio of a meeting whose text or speakers failed is kept.
    const QString audio = MeetingAudioFiles::wavPath(r.id);
    // The path is shown only when the file is really there and the meeting is no longer being
    // recorded. An interruption alone does not bring up this notice.
    if ((r.processingError || r.diarizationError) && !r.isRecording && QFileInfo::exists(audio))
        notices.append(keptAudioText() + audio);
    for (const QString& notice : std::as_const(notices)) {
        auto* line = symbolTextLabel(QStringLiteral("exclamationmark.triangle.fill"), notice, sub, systemOrange(), m_content);
        line->setObjectName(QStringLiteral("notice"));
        line->setAccessibleName(notice);
        // A long reason or path wraps inside the window instead of running past its edge.
        for (QLabel* text : line->findChildren<QLabel*>())
            if (text->text() == notice) {
                // The notice widget holds both a symbol and a text label; comparing the text picks
                // out the right one. Word wrap also needs the expanding width policy, so that the
                // text uses the row before it breaks.
                text->setWordWrap(true);
                text->setTextInteractionFlags(Qt::TextSelectableByMouse);
                text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
                text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            }
        // Caps the row at its preferred height, so spare height on the page does not stretch the
        // notices.
        line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        header->addWidget(line);
    }
    column->addLayout(header);
    column->addWidget(divider(m_content));

    const QFont body = styleFont(TextStyle::body);
    const QFont caption = styleFont(TextStyle::caption);
    // The meeting text.
    if (!r.correctedText.isEmpty()) {
        auto* part = new QVBoxLayout;
        part->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->addWidget(plainLabel(localized(u"会议内容"), styleFont(TextStyle::headline), primaryColor(this), m_content));
        head->addStretch();
        auto* copy = new QPushButton(icon(QStringLiteral("doc.on.doc"), primaryColor(this), 12), localized(u"复制"), m_content);
        copy->setFont(caption);
        copy->setObjectName(QStringLiteral("copyCorrected"));
        copy->setAccessibleName(localized(u"复制"));
        connect(copy, &QPushButton::clicked, this, &MeetingRecordDetailView::copyCorrectedText);
        head->addWidget(copy);
        part->addLayout(head);
        QPlainTextEdit* text = readOnlyText(r.correctedText, body, m_content);
        text->setObjectName(QStringLiteral("correctedText"));
        text->setAccessibleName(localized(u"会议内容"));
        part->addWidget(box(text, withOpacity(secondaryColor(this), 0.1), 8, 12, m_content));
        column->addLayout(part);
    }
    // The raw transcript.
    if (!r.originalText.isEmpty() && r.originalText != r.correctedText) {
        // Shown only when it adds something: a transcript equal to the corrected text is left out.
        // With no corrected text, a non-empty transcript still appears here, folded until the user
        // opens it.
        QPlainTextEdit* text = readOnlyText(r.originalText, body, m_content);
        text->setObjectName(QStringLiteral("originalText"));
        text->setAccessibleName(localized(u"原始转录文本"));
        column->addWidget(section(localized(u"原始转录文本"), &m_showOriginalText,
                                  box(text, withOpacity(secondaryColor(this), 0.05), 8, 12, m_content)));
    }
    // The summary.
    if (!r.summary.isEmpty()) {
        QPlainTextEdit* text = readOnlyText(r.summary, body, m_content);
        text->setObjectName(QStringLiteral("summary"));
        text->setAccessibleName(localized(u"会议摘要"));
        column->addWidget(section(localized(u"会议摘要"), &m_showSummary,
                                  box(text, withOpacity(systemBlue(), 0.1), 8, 12, m_content)));
    }
    // Action items.
    if (!r.actionItems.isEmpty()) {
        auto* part = new QVBoxLayout;
        part->setSpacing(12);
        auto* head = new QHBoxLayout;
        head->addWidget(plainLabel(localized(u"待办事项"), styleFont(TextStyle::headline), primaryColor(this), m_content));
        head->addStretch();
        // Ticked items over all items: positions {0, 2} ticked out of 5 give "2/5".
        QLabel* tally = plainLabel(localizedFormat(u"%lld/%lld", {qint64(m_completed.size()), qint64(r.actionItems.size())}),
                                   sub, secondaryColor(this), m_content);
        tally->setObjectName(QStringLiteral("actionTally"));
        tally->setAccessibleName(tally->text());
        head->addWidget(tally);
        part->addLayout(head);
        auto* items = new QWidget(m_content);
        auto* il = new QVBoxLayout(items);
        il->setContentsMargins(0, 0, 0, 0);
        il->setSpacing(8);
        for (int i = 0; i < r.actionItems.size(); ++i) {
            // Ticks are remembered by position, not by text, so two items with the same wording
            // are ticked separately. They hold as long as the list in m_record keeps its order.
            const bool done = m_completed.contains(i);
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 4, 0, 4);
            row->setSpacing(8);
            auto* tick = new QPushButton(done ? icon(QStringLiteral("checkmark.circle.fill"), systemGreen(), 16)
                                              : icon(QStringLiteral("circle"), secondaryColor(this), 16),
                                         QString(), items);
            tick->setFlat(true);
            tick->setObjectName(QStringLiteral("actionItem%1").arg(i));
            tick->setAccessibleName(r.actionItems[i]);
            tick->setCheckable(true);
            // The initial state is set before the signal is connected, so building the row does
            // not count as a tick.
            tick->setChecked(done);
            // A click, the keyboard and a screen reader's toggle all change
            // the checked state.
            connect(tick, &QPushButton::toggled, this, [this, i](bool checked) {
                if (checked != m_completed.contains(i))
                    toggleActionItem(i);
            });
            // Keeps the tick beside the first line when a long item wraps over several lines.
            row->addWidget(tick, 0, Qt::AlignTop);
            QFont itemFont = body;
            itemFont.setStrikeOut(done);
            QLabel* text = plainLabel(r.actionItems[i], itemFont, done ? secondaryColor(this) : primaryColor(this), items);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setAccessibleName(r.actionItems[i]);
            row->addWidget(text, 1);
            il->addLayout(row);
        }
        part->addWidget(box(items, withOpacity(systemOrange(), 0.1), 8, 12, m_content, false), 0, Qt::AlignLeft);
        column->addLayout(part);
    }
    // Speaker turns.
    if (!r.speakerSegments.isEmpty()) {
        // Groups the turns by speaker. The map sorts speakers by name as text, so "S10" comes
        // before "S2", while the turns of one speaker keep their order in the record. Its size is
        // the number of distinct speakers: turns A, B, A count as 2 speakers and 3 segments.
        std::map<QString, QList<SpeakerSegmentInfo>> groups;
        for (const SpeakerSegmentInfo& s : r.speakerSegments)
            groups[s.speaker].append(s);
        // Created without a parent: section() reparents the heading into its button, just as box()
        // takes over the list below.
        auto* heading = new QWidget;
        auto* hl = new QHBoxLayout(heading);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->setSpacing(8);
        hl->addWidget(symbolLabel(QStringLiteral("person.2.fill"), systemPurple(), 16, heading));
        hl->addWidget(plainLabel(localized(u"说话人分离"), styleFont(TextStyle::headline), primaryColor(this), heading));
        QLabel* counts = plainLabel(localizedFormat(u"(%lld 个说话人, %lld 个片段)",
                                                    {qint64(groups.size()), qint64(r.speakerSegments.size())}),
                                    sub, secondaryColor(this), heading);
        counts->setObjectName(QStringLiteral("speakerCounts"));
        counts->setAccessibleName(counts->text());
        hl->addWidget(counts);
        auto* list = new QWidget;
        auto* ll = new QVBoxLayout(list);
        ll->setContentsMargins(0, 0, 0, 0);
        ll->setSpacing(8);
        for (const auto& [speaker, turns] : groups) {
            auto* group = new QWidget(list);
            auto* gl = new QVBoxLayout(group);
            gl->setContentsMargins(0, 0, 0, 0);
            gl->setSpacing(6);
            auto* gh = new QHBoxLayout;
            QFont bold = sub;
            bold.setWeight(QFont::DemiBold);
            QLabel* name = plainLabel(speaker, bold, systemPurple(), group);
            name->setObjectName(QStringLiteral("speaker"));
            name->setAccessibleName(speaker);
            gh->addWidget(name);
            gh->addStretch();
            QLabel* n = plainLabel(localizedFormat(u"%lld 个片段", {qint64(turns.size())}), caption, secondaryColor(this), group);
            n->setAccessibleName(n->text());
            gh->addWidget(n);
            gl->addLayout(gh);
            for (const SpeakerSegmentInfo& t : turns) {
                auto* turn = new RoundedPanel(withOpacity(systemPurple(), 0.1), 4, group);
                auto* tl = new QHBoxLayout(turn);
                tl->setContentsMargins(8, 2, 8, 2);
                tl->setSpacing(12);
                // Start and end are cut to whole seconds, while the length beside them comes from
                // the stored duration with one decimal. The two can look slightly apart: 1.9 to
                // 4.1 shows "00:01 → 00:04" next to 2.2.
                const QString span = formatTime(t.start) + QStringLiteral(" → ") + formatTime(t.end);
                QLabel* times = plainLabel(span, monospaced(caption), secondaryColor(this), turn);
                times->setObjectName(QStringLiteral("turnTimes"));
                times->setAccessibleName(span);
                tl->addWidget(times);
                tl->addStretch();
                QLabel* d = plainLabel(formatSeconds(t.duration), monospaced(caption), secondaryColor(this), turn);
                d->setAccessibleName(d->text());
                tl->addWidget(d);
                gl->addWidget(turn);
            }
            ll->addWidget(box(group, withOpacity(systemPurple(), 0.05), 6, 8, list));
        }
        column->addWidget(section(localized(u"说话人分离"), &m_showSpeakerSegments,
                                  box(list, withOpacity(systemPurple(), 0.1), 8, 12, m_content, false), heading));
    }
    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->setSpacing(12);
    // Unlike the copy button beside the meeting text, this one is present for every record and
    // falls back to the raw transcript.
    auto* copy = new QPushButton(icon(QStringLiteral("doc.on.doc"), primaryColor(this)), localized(u"复制内容"), m_content);
    copy->setObjectName(QStringLiteral("copyContent"));
    copy->setAccessibleName(localized(u"复制内容"));
    connect(copy, &QPushButton::clicked, this, &MeetingRecordDetailView::copyContent);
    buttons->addWidget(copy);
    m_delete = new QPushButton(icon(QStringLiteral("trash"), systemRed()), localized(u"删除"), m_content);
    m_delete->setAccessibleName(localized(u"删除"));
    m_delete->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(cssColor(systemRed())));
    connect(m_delete, &QPushButton::clicked, this, &MeetingRecordDetailView::confirmDelete);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addStretch();

    // Deleting a layout item does not delete its widget. The old content is already scheduled for
    // deletion above, so only the layout's bookkeeping is cleared before the new content goes in.
    while (QLayoutItem* item = m_page->takeAt(0))
        delete item;
    m_page->addWidget(m_content);
    // Focus is given last, once the field sits in the page, so typing can start right after the
    // pencil is clicked.
    if (m_titleField)
        m_titleField->setFocus();
}

// Rebuilds at once although the pencil that was clicked is part of the old content: deleteLater()
// keeps that button alive until control returns to the event loop.
void MeetingRecordDetailView::startEditingTitle()
{
    m_editingTitle = true;
    rebuild();
}

// Takes the title from the edit field, stores it, tells the opener and leaves editing mode.
// Without an edit field it does nothing.
void MeetingRecordDetailView::saveTitle()
{
    if (!m_titleField)
        return;
    const QString edited = m_titleField->text();
    MeetingRecord record = m_record;
    // An emptied field does not store an empty title; a default title is generated in its place.
    record.title = edited.isEmpty() ? MeetingRecord::makeDefaultTitle() : edited;
    // Only the title: texts the processing run saved meanwhile stay.
    if (std::optional<MeetingRecord> stored = m_records.record(record.id)) {
        // The store's current record is read afresh and gets the new title alone. Writing m_record
        // back whole would replace newer texts with the ones this view was opened with. If the
        // store has no such record, only the view's copy changes.
        stored->title = record.title;
        m_records.updateRecord(*stored);
    }
    m_record = record;
    m_editingTitle = false;
    // Sent after m_record is updated, so a receiver that calls record() sees the new title too.
    Q_EMIT recordEdited(m_record);
    // This usually runs inside the edit field's own returnPressed signal, so the field is replaced
    // only after that signal has returned.
    QTimer::singleShot(0, this, &MeetingRecordDetailView::rebuild);
}

void MeetingRecordDetailView::copyCorrectedText()
{
    putOnClipboard(m_record.correctedText);
}

// Prefers the corrected text and takes the raw transcript when there is none. If both are empty,
// the clipboard ends up with empty text.
void MeetingRecordDetailView::copyContent()
{
    putOnClipboard(m_record.correctedText.isEmpty() ? m_record.originalText : m_record.correctedText);
}

// remove() reports whether the position was present, so one call both unticks and tests: with {1},
// toggling 1 gives {} and toggling 2 gives {1, 2}. The change stays in m_completed; neither the
// record nor the store is touched.
void MeetingRecordDetailView::toggleActionItem(int position)
{
    if (!m_completed.remove(position))
        m_completed.insert(position);
    QTimer::singleShot(0, this, &MeetingRecordDetailView::rebuild);
}

void MeetingRecordDetailView::confirmDelete()
{
    auto* box = new QMessageBox(QMessageBox::Warning, localized(u"确认删除"),
                                localized(u"确定要删除这条会议记录吗？此操作无法撤销。"), QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(localized(u"取消"), QMessageBox::RejectRole);
    QPushButton* remove = box->addButton(localized(u"删除"), QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Return in the dialog does not delete the meeting.
    box->setDefaultButton(cancel);
    // Acts only on the delete button itself; any other way of closing the dialog leaves the record
    // alone.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        if (button == remove)
            deleteRecord();
    });
    // open() returns at once, so the answer arrives through the handler above, and the dialog
    // frees itself on closing. It must therefore stay on the heap.
    box->open();
}

// Removes the record without asking, then its audio file. While the meeting is still being
// recorded the file is left in place. A missing file is no problem, since the result of the
// removal is not used.
void MeetingRecordDetailView::deleteRecord()
{
    const QUuid id = m_record.id;
    m_records.removeRecord(id);
    // The audio an interrupted recording left is kept with its record until now.
    if (!m_record.isRecording)
        QFile::remove(MeetingAudioFiles::wavPath(id));
    // Comes last because a receiver may close the view in response; no member is used after it.
    Q_EMIT dismissRequested();
}

} // namespace tarno::meeting
