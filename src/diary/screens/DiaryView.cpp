/*
 * Puts the diary screen together and keeps it in step with its view model. User actions call the
 * view model, and its changed signal comes back through refreshSoon, so a burst of changes ends in
 * one refresh. That pass copies the state into the widgets and picks the page of the stack: empty
 * state, card list or calendar. List work is left to updateList, which returns early unless
 * entries or filters turned. The editor follows a separate signal in syncEditor. Widgets must be
 * built before the signals are connected, as the handlers use them unchecked.
 */
#include "diary/screens/DiaryView.h"

#include "diary/DiaryStore.h"
#include "diary/DiaryViewModel.h"
#include "diary/screens/DiaryCalendarView.h"
#include "diary/screens/DiaryRow.h"
#include "platform/screens/LazyRowList.h"
#include "diary/screens/DiaryStyle.h"
#include "diary/screens/EditDiaryEntryView.h"
#include "diary/screens/MoodFilterView.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::diary {
namespace {

using preferences::localized;

QToolButton* roundButton(const QColor& color, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setFixedSize(50, 50);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    // The radius is half of the fixed 50, which makes the square a circle; refresh repeats it in
    // the record button's sheet, so a new size has to change both.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 25px; background: "
                                         "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }"
                                         "QToolButton:disabled { background: %3; }")
                              .arg(cssColor(color), cssColor(withOpacity(color, 0.8)),
                                   cssColor(withOpacity(color, 0.35))));
    return button;
}

QWidget* emptyState(const QString& symbol, int symbolSize, const QString& title, int titleSize,
                    const QString& description, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->addStretch();
    layout->addWidget(diarySymbolLabel(symbol, withOpacity(secondaryColor(parent), 0.5), symbolSize, box), 0,
                      Qt::AlignHCenter);
    auto* t = diaryTextLabel(title, titleSize, QFont::DemiBold, QColor(), box);
    t->setAlignment(Qt::AlignCenter);
    layout->addWidget(t);
    auto* d = diaryTextLabel(description, 14, QFont::Normal, secondaryColor(parent), box);
    d->setAlignment(Qt::AlignCenter);
    layout->addWidget(d);
    layout->addStretch();
    return box;
}

} // namespace

DiaryInputEdit::DiaryInputEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("diaryInput"));
    setPlaceholderText(localized(u"记录今天的心情和想法..."));
    setAccessibleName(localized(u"记录今天的心情和想法..."));
    QFont f = font();
    f.setPixelSize(15);
    setFont(f);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setMinimumHeight(50);
    setMaximumHeight(120);
    connect(this, &QPlainTextEdit::textChanged, this, &DiaryInputEdit::fitHeight);
    fitHeight();
}

void DiaryInputEdit::fitHeight()
{
    // A plain-text document reports its height in lines, not pixels. With a line spacing of 20,
    // one line gives 44 and is raised to 50, three give 84, and five give 124 and are cut to 120,
    // after which the text scrolls.
    const int lines = std::max(1, int(document()->size().height()));
    const int height = lines * QFontMetrics(font()).lineSpacing() + 24;
    setFixedHeight(std::clamp(height, 50, 120));
}

void DiaryInputEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Tracks whether an input method still holds unfinished text. The commit arrives with an empty
    // preedit string and turns the flag off, so Enter submits again from then on.
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

void DiaryInputEdit::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // While text is being composed, Enter belongs to the input method and must not send the entry.
    // A submitting Enter stops here, so no line break lands in the text; Shift+Enter goes on to
    // the base class, which inserts one.
    if (enter && !m_composing && !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

DiaryView::DiaryView(QWidget* parent) : DiaryView(new DiaryViewModel, parent) {}

DiaryView::DiaryView(DiaryViewModel* viewModel, QWidget* parent) : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("diaryView"));
    setWindowTitle(localized(u"日记"));
    build();
    connect(m_viewModel, &DiaryViewModel::changed, this, &DiaryView::refreshSoon);
    connect(m_viewModel, &DiaryViewModel::editingEntryChanged, this, &DiaryView::syncEditor);
    // Only marks the list as out of date. The cards are compared again at the next refresh that
    // shows the list, so changes that come while the calendar is open are caught up on return.
    connect(&m_viewModel->store(), &DiaryStore::entriesChanged, this, [this] { m_listStale = true; });
    refresh();
}

DiaryView::~DiaryView()
{
    // Disconnecting first keeps whatever release() may signal from reaching a view that is being
    // torn down.
    if (m_viewModel) {
        disconnect(m_viewModel, nullptr, this, nullptr);
        m_viewModel->release();
    }
}

void DiaryView::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* input = new QWidget(this);
    auto* inputLayout = new QVBoxLayout(input);
    inputLayout->setContentsMargins(20, 16, 20, 16);
    inputLayout->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* box = new DiaryPanel(palette().color(QPalette::Base), 16, input);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    m_input = new DiaryInputEdit(box);
    boxLayout->addWidget(m_input);
    row->addWidget(box, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(12);
    m_record = roundButton(systemBlue(), input);
    m_record->setObjectName(QStringLiteral("diaryRecordButton"));
    m_ai = roundButton(systemPurple(), input);
    m_ai->setObjectName(QStringLiteral("diaryAIButton"));
    m_ai->setIcon(symbolImageIcon(diarySymbolPath(QStringLiteral("sparkles")), Qt::white, 20));
    m_ai->setToolTip(localized(u"AI 分析"));
    m_ai->setAccessibleName(localized(u"AI 分析"));
    // While the analysis runs the spinner takes the symbol's place.
    auto* spinner = new BusyIndicator(20, m_ai);
    spinner->setObjectName(QStringLiteral("diaryAISpinner"));
    spinner->setColor(Qt::white);
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the spinner by hand, as the button has no layout: (50 - 20) / 2 = 15 on each side.
    spinner->setGeometry(15, 15, 20, 20);
    spinner->hide();
    m_aiSpinner = spinner;
    buttons->addWidget(m_record);
    buttons->addWidget(m_ai);
    row->addLayout(buttons);
    inputLayout->addLayout(row);
    m_error = new MessageLine(MessageLine::Kind::error, input);
    m_success = new MessageLine(MessageLine::Kind::success, input);
    inputLayout->addWidget(m_error);
    inputLayout->addWidget(m_success);
    layout->addWidget(input);

    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        // The comparison breaks the loop between box and view model: when refresh writes the view
        // model's text into the box, textChanged fires with equal texts and nothing is sent back.
        if (m_viewModel && m_viewModel->inputText() != m_input->toPlainText())
            m_viewModel->setInputText(m_input->toPlainText());
    });
    connect(m_input, &DiaryInputEdit::submitted, this, [this] {
        if (m_viewModel)
            m_viewModel->processWithAI();
    });
    connect(m_ai, &QToolButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->processWithAI();
    });
    connect(m_record, &QToolButton::clicked, this, [this] {
        if (!m_viewModel)
            return;
        if (m_viewModel->isRecording())
            m_viewModel->finishVoiceInput();
        else
            m_viewModel->startVoiceInput();
    });

    m_filter = new MoodFilterView(*m_viewModel, this);
    layout->addWidget(m_filter);
    auto* line1 = new QFrame(this);
    line1->setFrameShape(QFrame::HLine);
    layout->addWidget(line1);

    auto* modeBar = new QWidget(this);
    auto* modeLayout = new QHBoxLayout(modeBar);
    modeLayout->setContentsMargins(20, 10, 20, 10);
    modeLayout->setSpacing(0);
    // The group is exclusive by default, so checking one mode unchecks the other. Both buttons
    // then emit toggled, and the handler acts only on the one that became checked.
    auto* group = new QButtonGroup(modeBar);
    const auto modeButton = [&](const QString& title, const QString& symbol, DiaryViewMode mode) {
        auto* b = new QToolButton(modeBar);
        b->setCheckable(true);
        b->setText(title);
        b->setAccessibleName(title);
        b->setIcon(symbolImageIcon(diarySymbolPath(symbol), palette().color(QPalette::WindowText), 14));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFixedWidth(100);
        group->addButton(b);
        modeLayout->addWidget(b);
        // The checked state decides, however it changed (a click, the
        // keyboard, a screen reader's toggle).
        connect(b, &QToolButton::toggled, this, [this, mode](bool checked) {
            if (checked && m_viewModel)
                m_viewModel->setViewMode(mode);
        });
        return b;
    };
    m_listMode = modeButton(localized(u"列表"), QStringLiteral("list.bullet"), DiaryViewMode::list);
    m_calendarMode = modeButton(localized(u"日历"), QStringLiteral("calendar"), DiaryViewMode::calendar);
    modeLayout->addStretch();
    layout->addWidget(modeBar);
    auto* line2 = new QFrame(this);
    line2->setFrameShape(QFrame::HLine);
    layout->addWidget(line2);

    // Page order matters: empty state 0, list 1, calendar host 2. refresh and the checks at the
    // end address the list by index 1, so a page added ahead of it would break them.
    m_content = new QStackedWidget(this);
    m_emptyState = emptyState(QStringLiteral("book.fill"), 48, localized(u"暂无日记"), 20,
                              localized(u"可以通过文字或语音添加日记"), m_content);
    m_emptyState->setObjectName(QStringLiteral("diaryEmptyState"));
    m_content->addWidget(m_emptyState);

    // The filter line and the no-match state scroll with the cards above them.
    m_list = new LazyRowList([this](int index, QWidget* parent) { return makeCard(index, parent); }, m_content);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The cards keep 8 above and below inside their cells, where a hovered
    // card's shadow and growth show.
    m_list->setVerticalPadding(8);
    m_list->setRowSpacing(0);
    m_listHead = new QWidget;
    auto* head = new QVBoxLayout(m_listHead);
    head->setContentsMargins(24, 0, 24, 0);
    head->setSpacing(16);
    m_filterBar = new QWidget(m_listHead);
    auto* fb = new QHBoxLayout(m_filterBar);
    fb->setContentsMargins(0, 8, 0, 0);
    fb->setSpacing(8);
    m_filterMoodSymbol = new QLabel(m_filterBar);
    m_filterSearchSymbol = diarySymbolLabel(QStringLiteral("magnifyingglass"), secondaryColor(this), 14, m_filterBar);
    fb->addWidget(m_filterMoodSymbol);
    fb->addWidget(m_filterSearchSymbol);
    fb->addWidget(diaryTextLabel(localized(u"筛选中"), 13, QFont::Normal, secondaryColor(this), m_filterBar));
    fb->addStretch();
    m_clearFilters = new QToolButton(m_filterBar);
    m_clearFilters->setObjectName(QStringLiteral("diaryClearFilters"));
    m_clearFilters->setAutoRaise(true);
    m_clearFilters->setText(localized(u"清除"));
    m_clearFilters->setAccessibleName(localized(u"清除"));
    m_clearFilters->setIcon(symbolImageIcon(diarySymbolPath(QStringLiteral("xmark.circle.fill")), systemBlue(), 13));
    m_clearFilters->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clearFilters->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(cssColor(systemBlue())));
    fb->addWidget(m_clearFilters);
    connect(m_clearFilters, &QToolButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->clearFilters();
    });
    head->addWidget(m_filterBar);
    m_noMatch = emptyState(QStringLiteral("book.closed.fill"), 40, localized(u"没有找到日记"), 18,
                           localized(u"尝试调整筛选条件"), m_listHead);
    m_noMatch->setObjectName(QStringLiteral("diaryNoMatch"));
    head->addWidget(m_noMatch);
    m_list->setHeader(m_listHead);
    m_content->addWidget(m_list);

    m_calendarHost = new QWidget(m_content);
    auto* ch = new QVBoxLayout(m_calendarHost);
    ch->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_calendarHost);
    layout->addWidget(m_content, 1);
}

// Folds changes together: the first one queues a zero timer, and later ones find the flag set and
// return, so three changes in a row cost one refresh. With this view as the timer's context, the
// call is dropped if the view is destroyed first.
void DiaryView::refreshSoon()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change signalled while refresh runs queues another pass
        // instead of being lost.
        m_refreshQueued = false;
        refresh();
    });
}

void DiaryView::refresh()
{
    DiaryViewModel& vm = *m_viewModel;
    // Typing has already put the text into the view model, so the texts match and setPlainText is
    // skipped; calling it on each keystroke would throw the cursor to the start and clear the undo
    // history.
    if (m_input->toPlainText() != vm.inputText())
        m_input->setPlainText(vm.inputText());
    // Icons and style sheets are made again only when their state turns:
    // every keystroke comes through here.
    const bool recording = vm.isRecording();
    if (m_shownRecording != recording) {
        m_shownRecording = recording;
        m_record->setIcon(symbolImageIcon(
            diarySymbolPath(recording ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill")), Qt::white, 20));
        m_record->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 25px; background: "
                                               "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
                                    .arg(cssColor(recording ? systemRed() : systemBlue()),
                                         cssColor(withOpacity(recording ? systemRed() : systemBlue(), 0.8))));
        const QString recordTip = recording ? localized(u"停止录音") : localized(u"开始录音");
        m_record->setToolTip(recordTip);
        m_record->setAccessibleName(recordTip);
    }
    m_ai->setEnabled(!vm.isProcessingAI() && !vm.inputText().trimmed().isEmpty());
    if (m_shownProcessing != vm.isProcessingAI()) {
        m_shownProcessing = vm.isProcessingAI();
        m_ai->setAccessibleDescription(vm.isProcessingAI() ? QStringLiteral("busy") : QString());
        m_ai->setIcon(vm.isProcessingAI() ? QIcon()
                                          : symbolImageIcon(diarySymbolPath(QStringLiteral("sparkles")), Qt::white, 20));
        m_aiSpinner->setVisible(vm.isProcessingAI());
    }
    m_error->setMessage(vm.aiErrorMessage());
    m_success->setMessage(vm.aiSuccessMessage());

    // An exclusive group ignores setChecked(false) on its checked button. Going from list to
    // calendar, this line therefore changes nothing, and checking the calendar button below is
    // what unchecks the list.
    m_listMode->setChecked(vm.viewMode() == DiaryViewMode::list);
    m_calendarMode->setChecked(vm.viewMode() == DiaryViewMode::calendar);

    // The empty state needs a store with no entries at all, not a filter that finds nothing. With
    // a mood or the normal-only filter set, the list page comes up instead, so the filter line and
    // its clear button stay in reach.
    const bool empty = vm.store().entries().isEmpty() && vm.viewMode() == DiaryViewMode::list && !vm.selectedMood() &&
                       !vm.showNormalOnly();
    if (empty) {
        m_content->setCurrentWidget(m_emptyState);
    } else if (vm.viewMode() == DiaryViewMode::list) {
        m_content->setCurrentIndex(1);
        updateList();
    } else {
        m_content->setCurrentWidget(m_calendarHost);
    }
    // A fresh calendar on the current month each time the mode is entered.
    const int mode = int(vm.viewMode());
    // Refreshes within one mode keep the calendar as it is; only a switch of mode replaces it.
    // Leaving the calendar removes it too, since the old one goes before the new mode is looked
    // at.
    if (mode != m_lastMode) {
        if (m_calendar) {
            m_calendar->deleteLater();
            m_calendar = nullptr;
        }
        if (vm.viewMode() == DiaryViewMode::calendar) {
            m_calendar = new DiaryCalendarView(vm, m_calendarHost);
            m_calendarHost->layout()->addWidget(m_calendar);
        }
        m_lastMode = mode;
    }
}

QList<DiaryRow*> DiaryView::rows() const
{
    QList<DiaryRow*> rows;
    // Covers the cells the list has built at this time. Each is the margin widget from makeCard,
    // so the card is looked up as its child.
    for (QWidget* cell : m_list->builtRows())
        if (auto* row = cell->findChild<DiaryRow*>())
            rows.append(row);
    return rows;
}

// The index points into m_shown, which has to match the list's entries in order. The card keeps
// its entry by value, so a later change to that entry shows only once the cell is made again. With
// row spacing 0, the 8 below one card and the 8 above the next make the 16 between them.
QWidget* DiaryView::makeCard(int index, QWidget* parent)
{
    // Cards stand 24 in from both sides and 16 apart.
    auto* cell = new QWidget(parent);
    auto* margins = new QVBoxLayout(cell);
    margins->setContentsMargins(24, 8, 24, 8);
    margins->addWidget(new DiaryRow(m_shown.at(index), *m_viewModel, cell));
    return cell;
}

void DiaryView::updateList()
{
    DiaryViewModel& vm = *m_viewModel;
    // Typing in the text box changes neither the entries nor the filters.
    const ListFilter filter{vm.selectedMood(), vm.showNormalOnly(), vm.searchText()};
    // m_listStale covers the entries, m_shownFilter the three filter values; a new kind of filter
    // has to join ListFilter, or changing it would leave the old cards in place.
    if (!m_listStale && m_shownFilter == filter)
        return;
    m_listStale = false;
    m_shownFilter = filter;
    const bool filtering = vm.selectedMood() || vm.showNormalOnly() || !vm.searchText().isEmpty();
    m_filterBar->setVisible(filtering);
    // Normal-only wins over a selected mood, so one mood symbol at most stands in the filter line.
    if (vm.showNormalOnly()) {
        m_filterMoodSymbol->setPixmap(symbolImage(diarySymbolPath(QStringLiteral("circle.fill")), secondaryColor(this), 14));
        m_filterMoodSymbol->show();
    } else if (vm.selectedMood()) {
        const MoodPresentation look = moodPresentation(*vm.selectedMood());
        m_filterMoodSymbol->setPixmap(symbolImage(diarySymbolPath(look.symbol), look.color, 14));
        m_filterMoodSymbol->show();
    } else {
        m_filterMoodSymbol->hide();
    }
    m_filterSearchSymbol->setVisible(!vm.searchText().isEmpty());
    const QList<DiaryEntry> entries = vm.filteredEntries();
    m_noMatch->setVisible(entries.isEmpty());
    // The head goes away as a whole when no filter is on and there are cards. With nothing to list
    // it stays, as it carries the no-match state.
    m_listHead->setVisible(filtering || entries.isEmpty());
    // Only the cards of entries that changed are made again, as they show:
    // a keystroke in the text box changes none.
    const std::vector<LazyRowList::Entry> changes = lazyRowEntries(m_shown, entries);
    // Order matters: the differences are taken against the old m_shown, then the new entries are
    // stored, and only then does the list get them, because makeCard reads m_shown by index.
    m_shown = entries;
    m_list->setEntries(changes);
}

// Matches the editor to the view model: an entry opens one, no entry closes it. hide() takes it
// off screen at once, as deleteLater only acts back in the event loop, and the cleared pointer
// lets the next entry open a new one.
void DiaryView::syncEditor()
{
    if (!m_viewModel)
        return;
    const auto entry = m_viewModel->editingEntry();
    if (!entry) {
        if (m_editor) {
            m_editor->hide();
            m_editor->deleteLater();
            m_editor = nullptr;
        }
        return;
    }
    // An open editor is kept as it is: a second signal with an entry neither stacks another on top
    // nor loads that entry.
    if (m_editor)
        return;
    m_editor = new EditDiaryEntryView(*entry, *m_viewModel, this);
    m_editor->show();
}

bool DiaryView::isShowingEmptyState() const
{
    return m_content->currentWidget() == m_emptyState;
}

bool DiaryView::isShowingNoMatch() const
{
    // isVisibleTo looks at the flags below m_listHead and not at the head itself, so the head's
    // own hidden flag is asked separately. Neither depends on the window being on screen.
    return m_content->currentIndex() == 1 && m_noMatch->isVisibleTo(m_listHead) && !m_listHead->isHidden();
}

bool DiaryView::isShowingFilterBar() const
{
    return m_content->currentIndex() == 1 && m_filterBar->isVisibleTo(m_listHead) && !m_listHead->isHidden();
}

} // namespace tarno::diary
