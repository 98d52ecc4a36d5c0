#include "todo/screens/AITodoView.h"

#include "chat/screens/ChatTextEditor.h"
#include "platform/DefaultsStore.h"
#include "platform/screens/LazyRowList.h"
#include "platform/screens/MessageLabels.h"
#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "platform/screens/BusyIndicator.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/RemindersImport.h"
#include "todo/TodoViewMode.h"
#include "todo/screens/AITodoQuadrantView.h"
#include "todo/screens/AITodoRow.h"
#include "todo/screens/TodoStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::todo {
namespace {

using preferences::localized;
using preferences::localizedFormat;

// The headers' lines keep their ids across changes.
const QUuid activeHeaderId = QUuid::createUuidV5(QUuid(), QStringLiteral("todoActiveHeader"));
// A version 5 id is a hash of its name, so it comes out the same each time and differs from the
// other header's.
const QUuid archivedHeaderId = QUuid::createUuidV5(QUuid(), QStringLiteral("todoArchivedHeader"));

QWidget* emptyState(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("todoEmptyState"));
    auto* layout = new QVBoxLayout(box);
    layout->addStretch();
    layout->addWidget(todoSymbolLabel(QStringLiteral("checklist"), withOpacity(todoSecondaryColor(parent), 0.5), 48, box),
                      0, Qt::AlignHCenter);
    auto* title = todoTextLabel(localized(u"ai.todo.empty"), 20, QFont::DemiBold, QColor(), box);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* d = todoTextLabel(localized(u"ai.todo.empty.description"), 14, QFont::Normal, todoSecondaryColor(parent), box);
    d->setAlignment(Qt::AlignCenter);
    layout->addWidget(d);
    layout->addStretch();
    return box;
}

} // namespace

// The one key under which the checkbox handler saves the switch and showEvent reads it back.
QString AITodoView::showCompletedKey()
{
    return QStringLiteral("aiTodoShowCompleted");
}

AITodoView::AITodoView(QWidget* parent)
    : AITodoView(new AITodoViewModel, RemindersImport::shared(), platform::DefaultsStore::standard(), parent)
{
}

// Takes ownership of viewModel; the import is only referred to and must outlive the view. build
// has to run before refresh, which writes to the widgets it makes.
AITodoView::AITodoView(AITodoViewModel* viewModel, RemindersImport& import, platform::DefaultsStore& defaults,
                       QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_importer(import), m_defaults(defaults)
{
    setObjectName(QStringLiteral("aiTodoView"));
    setWindowTitle(localized(u"ai.todo"));
    viewModel->setParent(this);
    build();
    connect(viewModel, &AITodoViewModel::changed, this, &AITodoView::refreshSoon);
    // The list is built again only when what it shows changed, not per key.
    const auto listChanged = [this] {
        m_listDirty = true;
        refreshSoon();
    };
    AITodoStore* store = &viewModel->store();
    connect(store, &AITodoStore::activeTodosChanged, this, listChanged);
    connect(store, &AITodoStore::archivedTodosChanged, this, listChanged);
    connect(viewModel, &AITodoViewModel::showCompletedTodosChanged, this, listChanged);
    connect(viewModel, &AITodoViewModel::viewModeChanged, this, listChanged);
    connect(&import, &RemindersImport::changed, this, &AITodoView::refreshSoon);
    refresh();
}

// The view model is a child, so it is deleted only after this destructor has run. Cutting its
// signals to the view here keeps a late one from reaching a view whose members are gone.
AITodoView::~AITodoView()
{
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
}

// Makes the fixed parts from top to bottom: the input area with its banners, the mode header and
// the stacked content. State that can change is left for refresh to fill in, such as which
// spinners show and what the record button's tip says.
void AITodoView::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QColor secondary = todoSecondaryColor(this);

    auto* input = new QWidget(this);
    input->setObjectName(QStringLiteral("todoInputArea"));
    input->setAutoFillBackground(true);
    auto* il = new QVBoxLayout(input);
    il->setContentsMargins(20, 16, 20, 16);
    il->setSpacing(12);
    auto* hint = new TodoPanel(withOpacity(systemOrange(), 0.1), 8, input);
    auto* hl = new QHBoxLayout(hint);
    hl->setContentsMargins(12, 8, 12, 8);
    hl->setSpacing(8);
    hl->addWidget(todoSymbolLabel(QStringLiteral("lightbulb.fill"), systemOrange(), 14, hint));
    hl->addWidget(todoTextLabel(localized(u"ai.todo.input.hint"), 12, QFont::Normal, secondary, hint));
    hl->addStretch();
    il->addWidget(hint);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_input = new chat::ChatTextEditor(input);
    m_input->setObjectName(QStringLiteral("todoInput"));
    m_input->setPlaceholderText(localized(u"ai.todo.input.placeholder"));
    m_input->setAccessibleName(localized(u"ai.todo.input.placeholder"));
    m_input->setFrameShape(QFrame::StyledPanel);
    {
        // Room for three lines at least, but not under 60, and eight at most. With a line of 15
        // and a frame of 1, chrome is 10, so three lines give 55, raised to 60, and the most is
        // 130.
        const int line = m_input->fontMetrics().lineSpacing();
        const int chrome = 2 * 4 + 2 * m_input->frameWidth();
        m_input->setHeightLimits(std::max(60, 3 * line + chrome), 8 * line + chrome);
    }
    row->addWidget(m_input, 1);
    m_record = todoSymbolButton(QStringLiteral("mic.circle.fill"), systemBlue(), 24, input);
    m_record->setObjectName(QStringLiteral("todoRecordButton"));
    row->addWidget(m_record);
    auto* aiBox = new QWidget(input);
    auto* al = new QHBoxLayout(aiBox);
    al->setContentsMargins(0, 0, 0, 0);
    m_ai = todoSymbolButton(QStringLiteral("sparkles"), systemBlue(), 24, aiBox);
    m_ai->setObjectName(QStringLiteral("todoAIButton"));
    m_ai->setToolTip(localized(u"ai.process"));
    m_ai->setAccessibleName(localized(u"ai.process"));
    al->addWidget(m_ai);
    m_aiSpinner = new tarno::BusyIndicator(16, aiBox);
    m_aiSpinner->setObjectName(QStringLiteral("todoAISpinner"));
    al->addWidget(m_aiSpinner);
    row->addWidget(aiBox);
    il->addLayout(row);

    auto* importRow = new QHBoxLayout;
    m_import = new QToolButton(input);
    m_import->setObjectName(QStringLiteral("todoImportButton"));
    m_import->setText(localized(u"sync.from.reminders"));
    m_import->setAccessibleName(localized(u"sync.from.reminders"));
    m_import->setToolTip(localized(u"sync.from.reminders.help"));
    m_import->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_import->setIcon(todoSymbolIcon(QStringLiteral("arrow.triangle.2.circlepath"), palette().color(QPalette::ButtonText), 12));
    m_import->setIconSize(QSize(12, 12));
    importRow->addWidget(m_import);
    m_importSpinner = new tarno::BusyIndicator(12, input);
    m_importSpinner->setObjectName(QStringLiteral("todoImportSpinner"));
    importRow->addWidget(m_importSpinner);
    importRow->addStretch();
    il->addLayout(importRow);

    // Even slots are red for errors, odd ones green for successes: 0 and 1 belong to the AI, 2 and
    // 3 to the import. refresh and setBanner rely on this numbering. Each starts hidden with no
    // text, which is the state setBanner compares with.
    for (int i = 0; i < 4; ++i) {
        const bool error = i % 2 == 0;
        auto* banner = new TodoPanel(withOpacity(error ? systemRed() : systemGreen(), 0.1), 6, input);
        banner->setObjectName(QStringLiteral("todoBanner%1").arg(i));
        auto* bl = new QHBoxLayout(banner);
        bl->setContentsMargins(12, 6, 12, 6);
        bl->setSpacing(8);
        banner->hide();
        il->addWidget(banner);
        m_banners.append(banner);
        m_bannerTexts.append(std::nullopt);
    }
    layout->addWidget(input);

    connect(m_input, &chat::ChatTextEditor::textEdited, this, [this](const QString& text) {
        if (m_viewModel)
            m_viewModel->setInputText(text);
    });
    connect(m_input, &chat::ChatTextEditor::sendRequested, this, [this] {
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
    connect(m_import, &QToolButton::clicked, &m_importer, &RemindersImport::start);

    auto* line1 = new QFrame(this);
    line1->setFrameShape(QFrame::HLine);
    layout->addWidget(line1);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("todoModeHeader"));
    auto* ml = new QHBoxLayout(header);
    ml->setContentsMargins(20, 10, 20, 10);
    ml->setSpacing(12);
    auto* chip = new TodoPanel(withOpacity(systemBlue(), 0.08), 6, header);
    auto* cl = new QHBoxLayout(chip);
    cl->setContentsMargins(10, 6, 10, 6);
    cl->setSpacing(6);
    cl->addWidget(todoSymbolLabel(QStringLiteral("info.circle.fill"), withOpacity(systemBlue(), 0.8), 11, chip));
    m_modeDescription = todoTextLabel(QString(), 12, QFont::Medium, secondary, chip);
    m_modeDescription->setObjectName(QStringLiteral("todoModeDescription"));
    // A longer translation takes a second line rather than pushing the mode
    // buttons out.
    m_modeDescription->setWordWrap(true);
    cl->addWidget(m_modeDescription);
    ml->addWidget(chip);
    ml->addStretch();
    auto* modes = new QButtonGroup(header);
    const auto modeButton = [&](TodoViewMode mode, const QString& symbol) {
        auto* b = new QToolButton(header);
        b->setObjectName(QStringLiteral("todoMode.") + rawValue(mode));
        b->setCheckable(true);
        b->setText(displayName(mode));
        b->setAccessibleName(displayName(mode));
        b->setIcon(todoSymbolIcon(symbol, palette().color(QPalette::ButtonText), 14));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFixedWidth(110);
        modes->addButton(b);
        // The checked state decides, however it changed (a click, the
        // keyboard, a screen reader's toggle).
        connect(b, &QToolButton::toggled, this, [this, mode](bool checked) {
            // The button being unchecked toggles too and is ignored here, so a switch sets the
            // mode once. When refresh checks a button this runs as well, with the mode the view
            // model already has.
            if (checked && m_viewModel)
                m_viewModel->setViewMode(mode);
        });
        return b;
    };
    auto* picker = new QHBoxLayout;
    picker->setSpacing(0);
    m_listMode = modeButton(TodoViewMode::list, QStringLiteral("list.bullet"));
    m_quadrantMode = modeButton(TodoViewMode::quadrant, QStringLiteral("square.grid.2x2"));
    picker->addWidget(m_listMode);
    picker->addWidget(m_quadrantMode);
    ml->addLayout(picker);
    m_showCompleted = new QCheckBox(localized(u"显示已完成"), header);
    m_showCompleted->setObjectName(QStringLiteral("todoShowCompleted"));
    m_showCompleted->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-size: 12px; font-weight: 500; "
                                                  "margin-left: 12px; }")
                                       .arg(cssColor(secondary)));
    // clicked, unlike toggled, isn't sent for setChecked, so a click is saved while refresh writes
    // nothing to the defaults.
    connect(m_showCompleted, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_viewModel)
            return;
        m_viewModel->setShowCompletedTodos(on);
        m_defaults.setBool(showCompletedKey(), on);
    });
    ml->addWidget(m_showCompleted);
    layout->addWidget(header);
    auto* line2 = new QFrame(this);
    line2->setFrameShape(QFrame::HLine);
    layout->addWidget(line2);

    // Three pages: the empty state, the list and the scroll area for the quadrants. The last
    // starts without a widget; refresh puts the grid in when it is needed.
    m_content = new QStackedWidget(this);
    m_emptyState = emptyState(m_content);
    m_content->addWidget(m_emptyState);
    // The list calls back for a line by its index in m_lines, so the two must stay in step;
    // refreshList sees to that.
    m_list = new LazyRowList([this](int index, QWidget* parent) { return makeLine(index, parent); }, m_content);
    m_list->setObjectName(QStringLiteral("todoList"));
    m_list->setVerticalPadding(4);
    m_content->addWidget(m_list);
    // The quadrants keep room for a card each: in a short window the grid
    // scrolls rather than squeezing them.
    m_quadrantHost = new QScrollArea(m_content);
    m_quadrantHost->setObjectName(QStringLiteral("quadrantScroll"));
    m_quadrantHost->setFrameShape(QFrame::NoFrame);
    // The grid follows the viewport's size but doesn't go below its own minimum, which is when the
    // area scrolls.
    m_quadrantHost->setWidgetResizable(true);
    m_quadrantHost->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->addWidget(m_quadrantHost);
    layout->addWidget(m_content, 1);
}

// The saved switch is read again each time the view is shown, so a value saved elsewhere in the
// meantime is picked up.
void AITodoView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_viewModel)
        return;
    m_viewModel->setShowCompletedTodos(m_defaults.plainBool(showCompletedKey()));
    AITodoStore* store = &m_viewModel->store();
    // Archiving waits for the event loop, so it doesn't change the store in the middle of the show
    // event. With the store as context, the call is dropped if the store is deleted before.
    QTimer::singleShot(0, store, [store] { store->autoArchiveTodos(); });
}

// However many changes arrive before the event loop runs again, one refresh follows; a store
// change that raises two signals costs a single pass.
void AITodoView::refreshSoon()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change raised during it queues another rather than
        // being lost.
        m_refreshQueued = false;
        refresh();
    });
}

void AITodoView::setBanner(int index, const std::optional<QString>& text)
{
    // refresh calls this for every slot on each pass, so an unchanged text must cost nothing and
    // leave its label in place.
    if (m_bannerTexts[index] == text)
        return;
    m_bannerTexts[index] = text;
    TodoPanel* banner = m_banners[index];
    QLayout* bl = banner->layout();
    // takeAt hands over the item but not its widget, so both are disposed of here. The stretch has
    // no widget, hence the test. Hiding takes the old label off at once, while deleteLater waits
    // for the event loop.
    while (QLayoutItem* item = bl->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!text) {
        banner->hide();
        return;
    }
    bl->addWidget(index % 2 == 0 ? errorMessageLabel(*text, banner) : successMessageLabel(*text, banner));
    // The cast holds because build gives each banner a QHBoxLayout.
    static_cast<QHBoxLayout*>(bl)->addStretch();
    banner->show();
}

void AITodoView::refresh()
{
    if (!m_viewModel)
        return;
    AITodoViewModel& vm = *m_viewModel;
    m_input->setTextIfDifferent(vm.inputText());
    const bool recording = vm.isRecording();
    setSymbol(m_record, recording ? QStringLiteral("stop.circle.fill") : QStringLiteral("mic.circle.fill"),
              recording ? systemRed() : systemBlue(), 24);
    const QString tip = recording ? localized(u"stop.recording") : localized(u"start.recording");
    m_record->setToolTip(tip);
    m_record->setAccessibleName(tip);
    m_ai->setVisible(!vm.isProcessingAI());
    m_aiSpinner->setVisible(vm.isProcessingAI());
    // Blank text counts as empty: two spaces trim to nothing and leave the button disabled.
    m_ai->setEnabled(!vm.isProcessingAI() && !vm.inputText().trimmed().isEmpty());
    const bool syncing = m_importer.isSyncing();
    m_import->setEnabled(!syncing);
    m_import->setIcon(syncing ? QIcon()
                              : todoSymbolIcon(QStringLiteral("arrow.triangle.2.circlepath"),
                                               palette().color(QPalette::ButtonText), 12));
    m_importSpinner->setVisible(syncing);
    setBanner(0, vm.aiErrorMessage());
    setBanner(1, vm.aiSuccessMessage());
    setBanner(2, m_importer.syncErrorMessage());
    setBanner(3, m_importer.syncSuccessMessage());

    const bool quadrant = vm.viewMode() == TodoViewMode::quadrant;
    m_modeDescription->setText(quadrant ? localized(u"todo.view.mode.quadrant.desc")
                                        : localized(u"todo.view.mode.list.desc"));
    // The call with true does the work, as the exclusive group then unchecks the other button by
    // itself; the checked button of such a group can't be unchecked directly.
    m_listMode->setChecked(!quadrant);
    m_quadrantMode->setChecked(quadrant);
    m_showCompleted->setChecked(vm.showCompletedTodos());
    m_showCompleted->setIcon(todoSymbolIcon(vm.showCompletedTodos() ? QStringLiteral("checkmark.circle.fill")
                                                                    : QStringLiteral("checkmark.circle"),
                                            secondary(), 12));

    const AITodoStore& store = vm.store();
    // Archived items count too: with none active and one archived, the list or the grid is shown,
    // not the empty state. Being empty also outranks the quadrant mode.
    const bool empty = store.activeTodos().isEmpty() && store.archivedTodos().isEmpty();
    const bool showQuadrant = !empty && quadrant;
    if (!showQuadrant && m_quadrant) {
        // takeWidget gives the grid back to the caller, so it must be deleted here. Clearing the
        // pointer makes the next switch to quadrants build a new one.
        m_quadrantHost->takeWidget();
        m_quadrant->hide();
        m_quadrant->deleteLater();
        m_quadrant = nullptr;
    }
    if (empty) {
        m_content->setCurrentWidget(m_emptyState);
    } else if (quadrant) {
        if (!m_quadrant) {
            m_quadrant = new AITodoQuadrantView(vm, m_quadrantHost);
            m_quadrantHost->setWidget(m_quadrant);
        }
        m_content->setCurrentWidget(m_quadrantHost);
    } else {
        m_content->setCurrentWidget(m_list);
        // While another page is up the flag just stays set, and the list catches up once when it
        // is shown again.
        if (m_listDirty)
            refreshList();
    }
}

QColor AITodoView::secondary() const
{
    return todoSecondaryColor(this);
}

QScrollArea* AITodoView::listScroll() const
{
    return m_list;
}

QToolButton* AITodoView::archivedHeader() const
{
    return m_archivedHeader;
}

// Flattens both sections into one run of lines, each with a header only if it has items.
void AITodoView::refreshList()
{
    const AITodoViewModel& vm = *m_viewModel;
    m_listDirty = false;
    QList<Line> lines;
    const QList<AITodoItem> active = vm.filteredTodos();
    const QList<AITodoItem>& archived = vm.store().archivedTodos();
    // The 2 is for the headers. Three active and five archived items give 5 lines with the archive
    // folded and 10 with it open.
    lines.reserve(active.size() + (m_showArchived ? archived.size() : 0) + 2);
    if (!active.isEmpty()) {
        lines.append({activeHeaderId, Line::Kind::activeHeader, {}, false, active.size(), false});
        for (const AITodoItem& item : active)
            lines.append({item.id, Line::Kind::todo, item, false, 0, false});
    }
    if (!archived.isEmpty()) {
        lines.append({archivedHeaderId, Line::Kind::archivedHeader, {}, true, archived.size(), m_showArchived});
        if (m_showArchived) {
            for (const AITodoItem& item : archived)
                lines.append({item.id, Line::Kind::todo, item, true, 0, false});
        }
    }
    // Compared with the old lines first, then stored, and only then handed to the list, because
    // makeLine looks up the indexes in m_lines and must find the new ones.
    const std::vector<LazyRowList::Entry> changes = lazyRowEntries(m_lines, lines);
    m_lines = std::move(lines);
    m_list->setEntries(changes);
}

QWidget* AITodoView::makeLine(int index, QWidget* parent)
{
    const Line& line = m_lines.at(index);
    const QColor sec = secondary();
    if (line.kind == Line::Kind::activeHeader) {
        auto* header = new QWidget(parent);
        header->setObjectName(QStringLiteral("todoActiveHeader"));
        auto* h = new QHBoxLayout(header);
        h->setContentsMargins(20, 8, 20, 8);
        h->addWidget(todoTextLabel(localized(u"ai.todo.active"), 14, QFont::DemiBold, sec, header));
        h->addStretch();
        auto* count = todoTextLabel(localizedFormat(u"%lld", {line.count}), 12, QFont::Normal, sec, header);
        count->setObjectName(QStringLiteral("todoActiveCount"));
        h->addWidget(count);
        return header;
    }
    if (line.kind == Line::Kind::archivedHeader) {
        auto* header = new QToolButton(parent);
        header->setObjectName(QStringLiteral("todoArchivedHeader"));
        header->setAccessibleName(localized(u"ai.todo.archived"));
        header->setCheckable(false);
        header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        header->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        auto* h = new QHBoxLayout(header);
        h->setContentsMargins(20, 8, 20, 8);
        auto* chevron =
            todoSymbolLabel(line.open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), sec, 11, header);
        // The labels lie on top of the button and would keep clicks from it, so each lets the
        // mouse through.
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(chevron);
        auto* title = todoTextLabel(localized(u"ai.todo.archived"), 14, QFont::DemiBold, sec, header);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(title);
        h->addStretch();
        auto* count = todoTextLabel(localizedFormat(u"%lld", {line.count}), 12, QFont::Normal, sec, header);
        count->setObjectName(QStringLiteral("todoArchivedCount"));
        count->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(count);
        // A tool button sizes itself by its own text and icon, of which it has none here, so the
        // height has to come from the layout.
        header->setMinimumHeight(h->sizeHint().height());
        // Folding touches neither the view model nor the store, so no change signal comes and the
        // list is redone directly.
        connect(header, &QToolButton::clicked, this, [this] {
            m_showArchived = !m_showArchived;
            refreshList();
        });
        m_archivedHeader = header;
        return header;
    }
    // The holder's margins make the gap between rows. rows() looks for the row as a direct child
    // of this holder, so another level in between would hide it.
    auto* holder = new QWidget(parent);
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(20, 4, 20, 4);
    hl->addWidget(new AITodoRow(line.item, *m_viewModel, line.archived, holder));
    return holder;
}

QList<AITodoRow*> AITodoView::rows() const
{
    QList<AITodoRow*> out;
    for (QWidget* line : m_list->builtRows()) {
        if (auto* row = line->findChild<AITodoRow*>(QString(), Qt::FindDirectChildrenOnly))
            out.append(row);
    }
    return out;
}

// Indexed like the banners, with no value where one is hidden.
QList<std::optional<QString>> AITodoView::bannerTexts() const
{
    return m_bannerTexts;
}

bool AITodoView::isShowingEmptyState() const
{
    return m_content->currentWidget() == m_emptyState;
}

} // namespace tarno::todo
