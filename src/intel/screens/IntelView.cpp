#include "intel/screens/IntelView.h"

#include "chat/screens/ChatTextEditor.h"
#include "intel/IntelAIService.h"
#include "intel/IntelStore.h"
#include "intel/IntelViewModel.h"
#include "preferences/L10n.h"
#include "intel/screens/ChatBubble.h"
#include "intel/screens/HistoryIntelGrid.h"
#include "intel/screens/IntelDetailPane.h"
#include "intel/screens/IntelListRow.h"
#include "intel/screens/IntelStyle.h"
#include "intel/screens/ResizableDivider.h"
#include "intel/screens/ThreeMonthCalendarView.h"
#include "intel/screens/WordCloudContainerView.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/UserPreferences.h"

#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::intel {
namespace {

IntelViewModel* makeViewModel(QObject* parent)
{
    static IntelAIService* service = new IntelAIService();
    return new IntelViewModel(IntelStore::shared(), preferences::UserPreferences::shared(), *service, {},
                              parent);
}

QWidget* verticalLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, separatorColor(parent));
    line->setPalette(palette);
    return line;
}

// A centred symbol over a headline, as the empty states show.
QWidget* emptyState(const QString& symbol, const QString& text, QLabel** textLabel, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(
        intelSymbolLabel(symbol, chat::withOpacity(secondaryColor(parent), 0.5), 48, box), 0,
        Qt::AlignHCenter);
    QLabel* label = plainLabel(text, styleFont(TextStyle::headline), secondaryColor(parent), box);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    if (textLabel)
        *textLabel = label;
    column->addStretch(1);
    return box;
}

} // namespace

IntelView::IntelView(QWidget* parent) : IntelView(nullptr, parent) {}

IntelView::IntelView(IntelViewModel* viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel ? viewModel : makeViewModel(this))
{
    setObjectName(QStringLiteral("intelView"));
    setWindowTitle(QStringLiteral("情报"));
    build();
    IntelViewModel* vm = m_viewModel;
    connect(vm, &IntelViewModel::entriesChanged, this, [this] {
        refreshList();
        refreshHistory();
    });
    connect(vm, &IntelViewModel::selectedEntryChanged, this, &IntelView::refreshSelection);
    connect(vm, &IntelViewModel::isLoadingTodayAutoIntelChanged, this, &IntelView::refreshDateBar);
    connect(vm, &IntelViewModel::errorMessageChanged, this, &IntelView::refreshDateBar);
    connect(vm, &IntelViewModel::selectedDateChanged, this, [this] {
        refreshDateBar();
        refreshList();
    });
    connect(vm, &IntelViewModel::chatMessagesChanged, this, &IntelView::refreshChat);
    connect(vm, &IntelViewModel::chatInputChanged, this, &IntelView::refreshChat);
    connect(vm, &IntelViewModel::selectedTabChanged, this, &IntelView::refreshTab);
    connect(vm, &IntelViewModel::chatSectionHeightChanged, this, &IntelView::layoutChat);
    connect(vm, &IntelViewModel::inputFieldHeightChanged, this, &IntelView::layoutChat);
    connect(vm, &IntelViewModel::historySearchTextChanged, this, &IntelView::refreshHistory);
    connect(vm, &IntelViewModel::selectedKeywordChanged, this, &IntelView::refreshHistory);
    refreshDateBar();
    refreshList();
    refreshChat();
    refreshHistory();
    refreshSelection();
    refreshTab();
}

IntelView::~IntelView() = default;

void IntelView::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_dateBar = new QWidget(this);
    auto* barColumn = new QVBoxLayout(m_dateBar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 12, 16, 12);
    bar->setSpacing(12);
    m_dateEdit = new QDateEdit(m_dateBar);
    m_dateEdit->setCalendarPopup(true);
    m_dateEdit->setAccessibleName(QStringLiteral("日期"));
    bar->addWidget(m_dateEdit);
    auto* today = new QPushButton(preferences::localized(u"今天"), m_dateBar);
    bar->addWidget(today);
    bar->addStretch();
    auto* busyRow = new QHBoxLayout();
    busyRow->setSpacing(8);
    m_busy = new tarno::BusyIndicator(13, m_dateBar);
    m_busyText = plainLabel(QStringLiteral("正在生成今天的情报..."), styleFont(TextStyle::subheadline),
                                  secondaryColor(this), m_dateBar);
    busyRow->addWidget(m_busy);
    busyRow->addWidget(m_busyText);
    bar->addLayout(busyRow);
    barColumn->addLayout(bar);
    // Below the controls, on as many lines as it takes: a provider's message
    // can be long.
    m_error = plainLabel(QString(), styleFont(TextStyle::subheadline), systemRed(), m_dateBar);
    m_error->setObjectName(QStringLiteral("intelError"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setContentsMargins(16, 0, 16, 12);
    barColumn->addWidget(m_error);
    barColumn->addWidget(tarno::divider(m_dateBar));
    root->addWidget(m_dateBar);

    // The region below the date bar: tabs, the pages, then on the today tab
    // the divider and the chat panel.
    m_region = new QWidget(this);
    auto* region = new QVBoxLayout(m_region);
    region->setContentsMargins(0, 0, 0, 0);
    region->setSpacing(0);
    auto* tabRow = new QHBoxLayout();
    tabRow->setContentsMargins(16, 12, 16, 12);
    m_tabs = new QTabBar(m_region);
    m_tabs->setAccessibleName(QStringLiteral("标签"));
    m_tabs->setDrawBase(false);
    for (IntelTab tab : allIntelTabs)
        m_tabs->addTab(rawValue(tab));
    tabRow->addWidget(m_tabs);
    tabRow->addStretch();
    region->addLayout(tabRow);
    region->addWidget(tarno::divider(m_region));
    m_pages = new QStackedWidget(m_region);
    m_pages->addWidget(buildTodayPage());
    m_pages->addWidget(buildHistoryPage());
    region->addWidget(m_pages, 1);
    m_divider = new ResizableDivider([this] { return m_viewModel->chatSectionHeight(); },
                                     [this](double h) { m_viewModel->setChatSectionHeight(h); },
                                     [] { return 150.0; }, [this] { return double(m_region->height() - 200); },
                                     m_region);
    m_divider->setObjectName(QStringLiteral("intelChatDivider"));
    region->addWidget(m_divider);
    region->addWidget(buildChatPanel());
    root->addWidget(m_region, 1);

    IntelViewModel* vm = m_viewModel;
    connect(m_dateEdit, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (date != m_viewModel->selectedDate().toLocalTime().date())
            selectDate(QDateTime(date, m_viewModel->selectedDate().toLocalTime().time()));
    });
    connect(today, &QPushButton::clicked, this, [this] { selectDate(m_viewModel->now()); });
    connect(m_tabs, &QTabBar::currentChanged, this,
            [vm](int index) { vm->setSelectedTab(index == 0 ? IntelTab::today : IntelTab::history); });
}

namespace {
constexpr int detailMinimumWidth = 260;
constexpr int historyDetailWidth = 400;
}

QWidget* IntelView::buildTodayPage()
{
    auto* page = new QWidget(m_pages);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* listPane = new QWidget(page);
    listPane->setFixedWidth(300);
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(plainLabel(QStringLiteral("情报列表"), styleFont(TextStyle::headline),
                                       primaryColor(this), listPane));
    header->addStretch();
    m_count = plainLabel(QString(), styleFont(TextStyle::caption), secondaryColor(this), listPane);
    m_count->setObjectName(QStringLiteral("intelCount"));
    header->addWidget(m_count);
    listColumn->addLayout(header);
    listColumn->addWidget(tarno::divider(listPane));
    m_list = new QListWidget(listPane);
    m_list->setObjectName(QStringLiteral("intelList"));
    m_list->setAccessibleName(QStringLiteral("情报列表"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new IntelListRow(m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    listColumn->addWidget(m_list, 1);
    m_emptyList = new QWidget(listPane);
    auto* empty = new QVBoxLayout(m_emptyList);
    empty->setSpacing(12);
    empty->addStretch(1);
    empty->addWidget(intelSymbolLabel(QStringLiteral("doc.text.magnifyingglass"),
                                      chat::withOpacity(secondaryColor(this), 0.5), 48, m_emptyList),
                     0, Qt::AlignHCenter);
    empty->addWidget(plainLabel(QStringLiteral("暂无情报"), styleFont(TextStyle::headline),
                                      secondaryColor(this), m_emptyList),
                     0, Qt::AlignHCenter);
    m_emptyGenerating = plainLabel(QStringLiteral("正在自动生成..."), styleFont(TextStyle::caption),
                                         secondaryColor(this), m_emptyList);
    empty->addWidget(m_emptyGenerating, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    listColumn->addWidget(m_emptyList, 1);
    row->addWidget(listPane);
    row->addWidget(verticalLine(page));

    m_detail = new IntelDetailPane(*m_viewModel, page);
    // 400 wide where the window allows; narrower in the default window, whose
    // content column has less than 700 for the list and the detail.
    m_detail->setMinimumWidth(detailMinimumWidth);
    row->addWidget(m_detail, 1);

    IntelViewModel* vm = m_viewModel;
    connect(m_list, &QListWidget::itemClicked, this, [vm](QListWidgetItem* item) {
        const QUuid id = item->data(IntelListRow::idRole).toUuid();
        for (const IntelEntry& entry : vm->entries()) {
            if (entry.id == id)
                vm->setSelectedEntry(entry);
        }
    });
    return page;
}

QWidget* IntelView::buildChatPanel()
{
    m_chatPanel = new QWidget(m_region);
    m_chatPanel->setObjectName(QStringLiteral("intelChatPanel"));
    m_chatPanel->setAutoFillBackground(true);
    QPalette palette = m_chatPanel->palette();
    palette.setColor(QPalette::Window, chat::controlBackground(this));
    m_chatPanel->setPalette(palette);
    auto* column = new QVBoxLayout(m_chatPanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_chatScroll = new QScrollArea(m_chatPanel);
    m_chatScroll->setObjectName(QStringLiteral("intelChatList"));
    m_chatScroll->setFrameShape(QFrame::NoFrame);
    m_chatScroll->setWidgetResizable(true);
    m_chatScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* messages = new QWidget(m_chatScroll);
    m_bubbles = new QVBoxLayout(messages);
    m_bubbles->setContentsMargins(16, 12, 16, 12);
    m_bubbles->setSpacing(12);
    m_bubbles->addStretch(1);
    m_chatScroll->setWidget(messages);
    column->addWidget(m_chatScroll, 1);
    column->addWidget(tarno::divider(m_chatPanel));

    m_inputDivider =
        new ResizableInputDivider([this] { return m_viewModel->inputFieldHeight(); },
                                  [this](double h) { m_viewModel->setInputFieldHeight(h); }, 40, 200, m_chatPanel);
    m_inputDivider->setObjectName(QStringLiteral("intelInputDivider"));
    column->addWidget(m_inputDivider);

    auto* inputRow = new QHBoxLayout();
    inputRow->setContentsMargins(16, 12, 16, 12);
    inputRow->setSpacing(12);
    m_input = new chat::ChatTextEditor(m_chatPanel);
    m_input->setObjectName(QStringLiteral("intelChatInput"));
    m_input->setPlaceholderText(QStringLiteral("输入消息或指令..."));
    m_input->setAccessibleName(QStringLiteral("输入消息或指令..."));
    inputRow->addWidget(m_input, 1);
    m_send = new QPushButton(m_chatPanel);
    m_send->setAccessibleName(preferences::localized(u"发送"));
    m_send->setToolTip(preferences::localized(u"发送"));
    m_send->setIcon(intelSymbolIcon(QStringLiteral("paperplane.fill"), Qt::white, 15));
    m_send->setIconSize(QSize(15, 15));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 6px; padding: 6px 12px; }"
                                         "QPushButton:disabled { background: %2; }")
                              .arg(cssColor(accentColor(this)),
                                   cssColor(chat::withOpacity(accentColor(this), 0.4))));
    inputRow->addWidget(m_send);
    column->addLayout(inputRow);

    IntelViewModel* vm = m_viewModel;
    connect(m_input, &chat::ChatTextEditor::textEdited, this, [vm](const QString& text) { vm->setChatInput(text); });
    connect(m_input, &chat::ChatTextEditor::sendRequested, this, [vm] { vm->sendChatMessage(); });
    connect(m_send, &QPushButton::clicked, this, [vm] { vm->sendChatMessage(); });
    connect(m_chatScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (!m_scrollToEnd)
            return;
        m_scrollToEnd = false;
        m_chatScroll->verticalScrollBar()->setValue(max);
    });
    return m_chatPanel;
}

QWidget* IntelView::buildHistoryPage()
{
    auto* page = new QWidget(m_pages);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_historyScroll = new QScrollArea(page);
    m_historyScroll->setObjectName(QStringLiteral("intelHistoryScroll"));
    m_historyScroll->setFrameShape(QFrame::NoFrame);
    m_historyScroll->setWidgetResizable(true);
    m_historyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_historyScroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(16);
    m_calendar = new ThreeMonthCalendarView(*m_viewModel, content);
    column->addWidget(m_calendar);
    m_wordCloud = new WordCloudContainerView(*m_viewModel, content);
    column->addWidget(m_wordCloud);

    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->setSpacing(12);
    auto* searchBox = new RoundedPanel(chat::controlBackground(this), 8, content);
    auto* search = new QHBoxLayout(searchBox);
    search->setContentsMargins(12, 8, 12, 8);
    search->setSpacing(12);
    search->addWidget(intelSymbolLabel(QStringLiteral("magnifyingglass"), secondaryColor(this), 14, searchBox));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("intelHistorySearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("搜索历史情报..."));
    m_search->setAccessibleName(QStringLiteral("搜索历史情报..."));
    search->addWidget(m_search, 1);
    searchRow->addWidget(searchBox, 1);
    auto* chip = new RoundedPanel(chat::withOpacity(accentColor(this), 0.1), 8, content);
    m_keywordChip = chip;
    m_keywordChip->setObjectName(QStringLiteral("intelKeywordChip"));
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(12, 8, 12, 8);
    chipRow->setSpacing(8);
    m_keywordText = plainLabel(QString(), styleFont(TextStyle::caption), secondaryColor(this), chip);
    chipRow->addWidget(m_keywordText);
    auto* clear = new QToolButton(chip);
    clear->setAutoRaise(true);
    clear->setIcon(intelSymbolIcon(QStringLiteral("xmark.circle.fill"), secondaryColor(this), 14));
    clear->setAccessibleName(QStringLiteral("清除筛选"));
    clear->setCursor(Qt::PointingHandCursor);
    chipRow->addWidget(clear);
    searchRow->addWidget(chip);
    column->addLayout(searchRow);

    m_historyEmpty = emptyState(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("暂无历史情报"),
                                &m_historyEmptyText, content);
    m_historyEmpty->layout()->setContentsMargins(0, 60, 0, 60);
    column->addWidget(m_historyEmpty);
    auto* gridBox = new QWidget(content);
    auto* gridInset = new QVBoxLayout(gridBox);
    gridInset->setContentsMargins(16, 0, 16, 16);
    IntelViewModel* vm = m_viewModel;
    m_historyGrid = new HistoryIntelGrid([vm](const IntelEntry& entry) { vm->setSelectedEntry(entry); }, gridBox);
    gridInset->addWidget(m_historyGrid);
    column->addWidget(gridBox);
    column->addStretch(1);
    m_historyScroll->setWidget(content);
    row->addWidget(m_historyScroll, 1);

    m_historySide = new QWidget(page);
    auto* side = new QHBoxLayout(m_historySide);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    side->addWidget(verticalLine(m_historySide));
    m_historyDetail = new IntelDetailPane(*m_viewModel, m_historySide);
    m_historyDetail->setFixedWidth(historyDetailWidth);
    side->addWidget(m_historyDetail);
    row->addWidget(m_historySide);

    connect(m_search, &QLineEdit::textChanged, this, [vm](const QString& text) { vm->setHistorySearchText(text); });
    connect(clear, &QToolButton::clicked, this, [vm] { vm->setSelectedKeyword(std::nullopt); });
    connect(m_historyScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &IntelView::fillHistory);
    connect(m_historyScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &IntelView::fillHistory);
    return page;
}

QList<ChatBubble*> IntelView::chatBubbles() const
{
    return m_bubbleList;
}

void IntelView::selectDate(const QDateTime& date)
{
    m_viewModel->setSelectedDate(date);
    m_viewModel->loadEntries();
    m_viewModel->setHasCheckedTodayIntel(false);
}

void IntelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_viewModel->checkAndGenerateTodayIntel();
}

void IntelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChat();
    // The history's detail is 400 wide beside a grid column of 300 where
    // the screen has room, narrower where it has not.
    m_historyDetail->setFixedWidth(std::clamp(width() - 300, detailMinimumWidth, historyDetailWidth));
}

void IntelView::layoutChat()
{
    m_chatPanel->setFixedHeight(int(m_viewModel->chatSectionHeight()));
    const int field = int(m_viewModel->inputFieldHeight());
    m_input->setHeightLimits(field, field);
}

void IntelView::refreshDateBar()
{
    const QDate day = m_viewModel->selectedDate().toLocalTime().date();
    if (m_dateEdit->date() != day)
        m_dateEdit->setDate(day);
    const bool loading = m_viewModel->isLoadingTodayAutoIntel();
    m_busy->setVisible(loading);
    m_busyText->setVisible(loading);
    const auto error = m_viewModel->errorMessage();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    refreshGeneratingHint();
}

void IntelView::refreshGeneratingHint()
{
    // Only while today's generation runs: after a failure the list is simply
    // empty and the error says why.
    m_emptyGenerating->setVisible(isSameDay(m_viewModel->selectedDate(), m_viewModel->now()) &&
                                  m_viewModel->isLoadingTodayAutoIntel());
}

void IntelView::refreshList()
{
    const QList<IntelEntry>& entries = m_viewModel->entries();
    m_count->setText(QString::number(entries.size()) + QStringLiteral(" 条"));
    m_list->clear();
    for (const IntelEntry& entry : entries)
        IntelListRow::setEntry(new QListWidgetItem(m_list), entry);
    refreshSelection();
    const bool empty = entries.isEmpty();
    m_list->setVisible(!empty);
    m_emptyList->setVisible(empty);
    refreshGeneratingHint();
}

void IntelView::refreshSelection()
{
    const auto& selected = m_viewModel->selectedEntry();
    const QUuid id = selected ? selected->id : QUuid();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        item->setSelected(!id.isNull() && item->data(IntelListRow::idRole).toUuid() == id);
    }
    m_historyGrid->setSelected(id);
    m_historySide->setVisible(selected.has_value());
}

void IntelView::refreshChat()
{
    const auto& messages = m_viewModel->chatMessages();
    if (m_bubbleList.size() > messages.size()) {
        for (ChatBubble* bubble : std::as_const(m_bubbleList))
            delete bubble;
        m_bubbleList.clear();
    }
    if (m_bubbleList.size() < messages.size()) {
        while (m_bubbleList.size() < messages.size()) {
            auto* bubble = new ChatBubble(messages.at(m_bubbleList.size()), m_chatScroll->widget());
            m_bubbles->insertWidget(m_bubbles->count() - 1, bubble);
            m_bubbleList.append(bubble);
        }
        // Once the list has grown, its end comes into view.
        m_scrollToEnd = true;
        m_chatScroll->verticalScrollBar()->setValue(m_chatScroll->verticalScrollBar()->maximum());
    }
    m_input->setTextIfDifferent(m_viewModel->chatInput());
    m_send->setEnabled(!m_viewModel->chatInput().trimmed().isEmpty());
}

void IntelView::refreshHistory()
{
    const QList<IntelEntry> entries = m_viewModel->historyEntries();
    const auto& selected = m_viewModel->selectedEntry();
    m_historyGrid->setEntries(entries, selected ? selected->id : QUuid());
    fillHistory();
    const auto keyword = m_viewModel->selectedKeyword();
    m_keywordChip->setVisible(keyword.has_value());
    m_keywordText->setText(QStringLiteral("筛选: ") + keyword.value_or(QString()));
    const bool filtered = !m_viewModel->historySearchText().isEmpty() || keyword.has_value();
    m_historyEmptyText->setText(filtered ? QStringLiteral("未找到匹配的历史情报") : QStringLiteral("暂无历史情报"));
    m_historyGrid->parentWidget()->setVisible(!entries.isEmpty());
    m_historyEmpty->setVisible(entries.isEmpty());
}

void IntelView::fillHistory()
{
    const QWidget* viewport = m_historyScroll->viewport();
    const QPoint bottom = m_historyGrid->mapFrom(m_historyScroll->widget(),
                                                 QPoint(0, m_historyScroll->verticalScrollBar()->value() +
                                                               viewport->height()));
    m_historyGrid->fillTo(bottom.y());
}

void IntelView::refreshTab()
{
    const bool today = m_viewModel->selectedTab() == IntelTab::today;
    m_tabs->setCurrentIndex(today ? 0 : 1);
    m_pages->setCurrentIndex(today ? 0 : 1);
    m_dateBar->setVisible(today);
    m_divider->setVisible(today);
    m_chatPanel->setVisible(today);
    layoutChat();
}

} // namespace tarno::intel
