#include "intel/screens/IntelView.h"

#include "chat/screens/ChatTextEditor.h"
#include "intel/IntelAIService.h"
#include "intel/IntelStore.h"
#include "intel/IntelViewModel.h"
#include "intel/screens/FlowLayout.h"
#include "intel/screens/ResizableDivider.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/UserPreferences.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace tarno::intel {
namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

IntelViewModel* makeViewModel(QObject* parent)
{
    static IntelAIService* service = new IntelAIService();
    return new IntelViewModel(IntelStore::shared(), preferences::UserPreferences::shared(), *service, {},
                              parent);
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
    connect(vm, &IntelViewModel::entriesChanged, this, [this] { refreshList(); });
    connect(vm, &IntelViewModel::selectedEntryChanged, this, [this] {
        refreshDetail();
        refreshList();
    });
    connect(vm, &IntelViewModel::isLoadingTodayAutoIntelChanged, this, [this] { refreshDateBar(); });
    connect(vm, &IntelViewModel::errorMessageChanged, this, [this] { refreshDateBar(); });
    connect(vm, &IntelViewModel::selectedDateChanged, this, [this] {
        refreshDateBar();
        refreshList();
    });
    connect(vm, &IntelViewModel::chatMessagesChanged, this, [this] { refreshChat(); });
    connect(vm, &IntelViewModel::chatInputChanged, this, [this] { refreshChat(); });
    connect(vm, &IntelViewModel::selectedTabChanged, this, [this] { refreshTab(); });
    connect(vm, &IntelViewModel::chatSectionHeightChanged, this, [this] { layoutChat(); });
    connect(vm, &IntelViewModel::historySearchTextChanged, this, [this] { refreshHistory(); });
    connect(vm, &IntelViewModel::selectedKeywordChanged, this, [this] { refreshHistory(); });
    connect(&IntelStore::shared(), &IntelStore::entriesChanged, this, [this] { refreshHistory(); });
    refreshDateBar();
    refreshList();
    refreshDetail();
    refreshChat();
    refreshHistory();
    refreshTab();
}

IntelView::~IntelView() = default;

void IntelView::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_dateBar = new QWidget(this);
    auto* bar = new QHBoxLayout(m_dateBar);
    bar->setContentsMargins(16, 12, 16, 12);
    bar->setSpacing(12);
    m_dateEdit = new QDateEdit(m_dateBar);
    m_dateEdit->setCalendarPopup(true);
    m_dateEdit->setAccessibleName(QStringLiteral("日期"));
    bar->addWidget(m_dateEdit);
    auto* today = new QPushButton(QStringLiteral("今天"), m_dateBar);
    bar->addWidget(today);
    bar->addStretch();
    m_busy = new tarno::BusyIndicator(13, m_dateBar);
    m_busyText = plainLabel(QStringLiteral("正在生成今天的情报..."), m_dateBar);
    m_busyText->setWordWrap(false);
    bar->addWidget(m_busy);
    bar->addWidget(m_busyText);
    m_error = plainLabel(QString(), m_dateBar);
    m_error->setWordWrap(false);
    m_error->setObjectName(QStringLiteral("intelError"));
    bar->addWidget(m_error);
    root->addWidget(m_dateBar);

    m_tabs = new QTabBar(this);
    for (IntelTab tab : allIntelTabs)
        m_tabs->addTab(rawValue(tab));
    root->addWidget(m_tabs);

    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages, 1);

    // Today: the list, the detail, then the chat below a divider.
    auto* todayPage = new QWidget(m_pages);
    auto* todayColumn = new QVBoxLayout(todayPage);
    todayColumn->setContentsMargins(0, 0, 0, 0);
    todayColumn->setSpacing(0);
    auto* main = new QHBoxLayout();
    main->setSpacing(0);
    auto* listPane = new QWidget(todayPage);
    listPane->setFixedWidth(300);
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(plainLabel(QStringLiteral("情报列表"), listPane));
    header->addStretch();
    m_count = plainLabel(QString(), listPane);
    m_count->setWordWrap(false);
    header->addWidget(m_count);
    listColumn->addLayout(header);
    m_list = new QListWidget(listPane);
    m_list->setObjectName(QStringLiteral("intelList"));
    m_list->setWordWrap(true);
    m_list->setUniformItemSizes(false);
    listColumn->addWidget(m_list, 1);
    m_emptyList = plainLabel(QString(), listPane);
    m_emptyList->setAlignment(Qt::AlignCenter);
    listColumn->addWidget(m_emptyList, 1);
    main->addWidget(listPane);

    m_detail = new QWidget(todayPage);
    m_detail->setMinimumWidth(400);
    auto* detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(16, 16, 16, 16);
    detail->setSpacing(16);
    m_detailPlaceholder = plainLabel(QStringLiteral("请选择一条情报查看详情"), m_detail);
    m_detailPlaceholder->setAlignment(Qt::AlignCenter);
    detail->addWidget(m_detailPlaceholder);
    m_detailDate = plainLabel(QString(), m_detail);
    detail->addWidget(m_detailDate);
    detail->addWidget(plainLabel(QStringLiteral("概要"), m_detail));
    m_detailSummary = plainLabel(QString(), m_detail);
    detail->addWidget(m_detailSummary);
    detail->addWidget(plainLabel(QStringLiteral("正文"), m_detail));
    m_detailBody = plainLabel(QString(), m_detail);
    m_detailBody->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    detail->addWidget(m_detailBody);
    m_sources = new QWidget(m_detail);
    new FlowLayout(8, m_sources);
    detail->addWidget(m_sources);
    auto* remove = new QPushButton(QStringLiteral("删除"), m_detail);
    remove->setStyleSheet(QStringLiteral("color: red;"));
    detail->addWidget(remove, 0, Qt::AlignLeft);
    detail->addStretch();
    main->addWidget(m_detail, 1);
    todayColumn->addLayout(main, 1);

    m_divider =
        new ResizableDivider([this] { return m_viewModel->chatSectionHeight(); },
                             [this](double h) { m_viewModel->setChatSectionHeight(h); }, [] { return 150.0; },
                             [this] { return double(m_pages->height() - 200); }, todayPage);
    todayColumn->addWidget(m_divider);

    m_chatPanel = new QWidget(todayPage);
    m_chatPanel->setObjectName(QStringLiteral("intelChatPanel"));
    auto* chatColumn = new QVBoxLayout(m_chatPanel);
    chatColumn->setContentsMargins(0, 0, 0, 0);
    m_chatList = new QListWidget(m_chatPanel);
    m_chatList->setObjectName(QStringLiteral("intelChatList"));
    m_chatList->setWordWrap(true);
    chatColumn->addWidget(m_chatList, 1);
    auto* inputRow = new QHBoxLayout();
    inputRow->setContentsMargins(16, 12, 16, 12);
    inputRow->setSpacing(12);
    m_input = new chat::ChatTextEditor(m_chatPanel);
    m_input->setPlaceholderText(QStringLiteral("输入消息或指令..."));
    inputRow->addWidget(m_input, 1);
    m_send = new QPushButton(QStringLiteral("发送"), m_chatPanel);
    m_send->setAccessibleName(QStringLiteral("发送"));
    inputRow->addWidget(m_send);
    chatColumn->addLayout(inputRow);
    todayColumn->addWidget(m_chatPanel);
    m_pages->addWidget(todayPage);

    // History: search, keyword chip, the entries of other days.
    auto* historyPage = new QWidget(m_pages);
    auto* history = new QVBoxLayout(historyPage);
    history->setContentsMargins(16, 16, 16, 16);
    history->setSpacing(16);
    auto* searchRow = new QHBoxLayout();
    m_search = new QLineEdit(historyPage);
    m_search->setPlaceholderText(QStringLiteral("搜索历史情报..."));
    searchRow->addWidget(m_search, 1);
    m_keywordChip = new QWidget(historyPage);
    auto* chip = new QHBoxLayout(m_keywordChip);
    chip->setContentsMargins(12, 8, 12, 8);
    m_keywordText = plainLabel(QString(), m_keywordChip);
    chip->addWidget(m_keywordText);
    auto* clear = new QPushButton(QStringLiteral("×"), m_keywordChip);
    clear->setAccessibleName(QStringLiteral("清除筛选"));
    clear->setFlat(true);
    chip->addWidget(clear);
    searchRow->addWidget(m_keywordChip);
    history->addLayout(searchRow);
    m_historyList = new QListWidget(historyPage);
    m_historyList->setObjectName(QStringLiteral("intelHistoryList"));
    m_historyList->setWordWrap(true);
    history->addWidget(m_historyList, 1);
    m_historyEmpty = plainLabel(QString(), historyPage);
    m_historyEmpty->setAlignment(Qt::AlignCenter);
    history->addWidget(m_historyEmpty, 1);
    m_pages->addWidget(historyPage);

    IntelViewModel* vm = m_viewModel;
    connect(m_dateEdit, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (date != m_viewModel->selectedDate().toLocalTime().date())
            selectDate(QDateTime(date, QTime(12, 0)));
    });
    connect(today, &QPushButton::clicked, this, [this] { selectDate(m_viewModel->now()); });
    connect(m_tabs, &QTabBar::currentChanged, this,
            [vm](int index) { vm->setSelectedTab(index == 0 ? IntelTab::today : IntelTab::history); });
    connect(m_list, &QListWidget::itemClicked, this, [vm](QListWidgetItem* item) {
        const QUuid id = item->data(Qt::UserRole).toUuid();
        for (const IntelEntry& entry : vm->entries()) {
            if (entry.id == id)
                vm->setSelectedEntry(entry);
        }
    });
    connect(m_historyList, &QListWidget::itemClicked, this, [vm](QListWidgetItem* item) {
        const QUuid id = item->data(Qt::UserRole).toUuid();
        for (const IntelEntry& entry : vm->historyEntries()) {
            if (entry.id == id)
                vm->setSelectedEntry(entry);
        }
    });
    connect(remove, &QPushButton::clicked, this, [vm] {
        if (vm->selectedEntry())
            vm->deleteEntry(vm->selectedEntry()->id);
    });
    connect(m_input, &chat::ChatTextEditor::textEdited, this,
            [vm](const QString& text) { vm->setChatInput(text); });
    connect(m_input, &chat::ChatTextEditor::sendRequested, this, [vm] { vm->sendChatMessage(); });
    connect(m_send, &QPushButton::clicked, this, [vm] { vm->sendChatMessage(); });
    connect(m_search, &QLineEdit::textChanged, this,
            [vm](const QString& text) { vm->setHistorySearchText(text); });
    connect(clear, &QPushButton::clicked, this, [vm] { vm->setSelectedKeyword(std::nullopt); });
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
}

void IntelView::layoutChat()
{
    m_chatPanel->setFixedHeight(int(m_viewModel->chatSectionHeight()));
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
    m_error->setText(error.value_or(QString()).split(u'\n').value(0));
    m_error->setVisible(error.has_value());
}

void IntelView::refreshList()
{
    const QList<IntelEntry>& entries = m_viewModel->entries();
    m_count->setText(QString::number(entries.size()) + QStringLiteral(" 条"));
    m_list->clear();
    const auto& selected = m_viewModel->selectedEntry();
    for (const IntelEntry& entry : entries) {
        QString text = entry.summary;
        if (!entry.sources.isEmpty()) {
            text += u'\n' + entry.sources.mid(0, 2).join(QStringLiteral("  "));
            if (entry.sources.size() > 2)
                text += QStringLiteral("  +") + QString::number(entry.sources.size() - 2);
        }
        text += u'\n' + entry.date.toLocalTime().time().toString(QStringLiteral("HH:mm"));
        auto* item = new QListWidgetItem(text, m_list);
        item->setData(Qt::UserRole, entry.id);
        if (selected && selected->id == entry.id)
            item->setSelected(true);
    }
    const bool empty = entries.isEmpty();
    m_list->setVisible(!empty);
    m_emptyList->setVisible(empty);
    QString emptyText = QStringLiteral("暂无情报");
    if (isSameDay(m_viewModel->selectedDate(), m_viewModel->now()))
        emptyText += QStringLiteral("\n正在自动生成...");
    m_emptyList->setText(emptyText);
}

void IntelView::refreshDetail()
{
    const auto& entry = m_viewModel->selectedEntry();
    for (QWidget* w : m_detail->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->setVisible(entry.has_value());
    m_detailPlaceholder->setVisible(!entry);
    if (!entry)
        return;
    m_detailDate->setText(entry->date.toLocalTime().date().toString(QStringLiteral("yyyy/M/d")));
    m_detailSummary->setText(entry->summary);
    m_detailBody->setText(entry->body);
    QLayout* flow = m_sources->layout();
    while (QLayoutItem* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& source : entry->sources) {
        auto* chip = plainLabel(source, m_sources);
        chip->setWordWrap(false);
        chip->setContentsMargins(8, 4, 8, 4);
        flow->addWidget(chip);
    }
    m_sources->setVisible(!entry->sources.isEmpty());
}

void IntelView::refreshChat()
{
    const auto& messages = m_viewModel->chatMessages();
    if (m_chatList->count() != messages.size()) {
        m_chatList->clear();
        for (const IntelChatMessage& message : messages) {
            auto* item = new QListWidgetItem(message.content, m_chatList);
            item->setTextAlignment(message.role == IntelChatMessage::ChatRole::user ? Qt::AlignRight
                                                                                    : Qt::AlignLeft);
        }
        m_chatList->scrollToBottom();
    }
    m_input->setTextIfDifferent(m_viewModel->chatInput());
    m_send->setEnabled(!m_viewModel->chatInput().trimmed().isEmpty());
}

void IntelView::refreshHistory()
{
    const QList<IntelEntry> entries = m_viewModel->historyEntries();
    m_historyList->clear();
    for (const IntelEntry& entry : entries) {
        auto* item =
            new QListWidgetItem(entry.date.toLocalTime().date().toString(QStringLiteral("yyyy/M/d")) + u'\n' +
                                    entry.summary + u'\n' + entry.body.left(120),
                                m_historyList);
        item->setData(Qt::UserRole, entry.id);
    }
    const auto keyword = m_viewModel->selectedKeyword();
    m_keywordChip->setVisible(keyword.has_value());
    m_keywordText->setText(QStringLiteral("筛选: ") + keyword.value_or(QString()));
    const bool filtered = !m_viewModel->historySearchText().isEmpty() || keyword.has_value();
    m_historyEmpty->setText(filtered ? QStringLiteral("未找到匹配的历史情报")
                                     : QStringLiteral("暂无历史情报"));
    m_historyList->setVisible(!entries.isEmpty());
    m_historyEmpty->setVisible(entries.isEmpty());
}

void IntelView::refreshTab()
{
    const bool today = m_viewModel->selectedTab() == IntelTab::today;
    m_tabs->setCurrentIndex(today ? 0 : 1);
    m_pages->setCurrentIndex(today ? 0 : 1);
    m_dateBar->setVisible(today);
    layoutChat();
}

} // namespace tarno::intel
