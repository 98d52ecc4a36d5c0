#include "mail/ui/screens/MessageListPane.h"

#include "mail/ui/EmailViewModel.h"
#include "mail/ui/MessageListModel.h"
#include "mail/ui/screens/MailStyle.h"
#include "mail/ui/screens/MessageRowDelegate.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace tarno::mail {

// The list's side of the view model.
class MessageListPane::Host final : public MessageListHost
{
public:
    explicit Host(EmailViewModel& viewModel) : m_viewModel(viewModel) {}
    const QList<EmailMessage>& listMessages() const override { return m_viewModel.messages(); }
    bool listHasMoreMessages() const override { return m_viewModel.hasMoreMessages(); }
    bool listIsLoadingMore() const override { return m_viewModel.isLoadingMore(); }
    void listSelectMessage(const EmailMessage& message) override { m_viewModel.selectMessage(message); }
    void listClearSelectedMessage() override { m_viewModel.setSelectedMessageId(std::nullopt); }
    void listLoadMoreMessages() override { m_viewModel.loadMoreMessages(); }

private:
    EmailViewModel& m_viewModel;
};

// A list that keeps room for one widget after its last row: the footer
// scrolls with the rows and is in view exactly when the end of the list is.
//
// The list sizes its scroll range by the rows alone and shows or hides its
// scroll bar by that range, inside its own geometry update. Left to it, rows
// that fit with a footer that does not fit had the bar hidden by the list and
// shown again for the footer on every pass, each pass resizing the viewport
// and starting the next: a layout that never settled. So the range and the
// bar are both decided here, from the rows and the footer together; neither
// depends on the bar's own width, so one pass settles them.
class MessageListPane::ListView final : public QListView
{
public:
    explicit ListView(QWidget* parent) : QListView(parent)
    {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    void setFooter(QWidget* footer)
    {
        m_footer = footer;
        footer->setParent(viewport());
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeFooter(); });
    }
    // A note that stands in place of the rows while the list has none and
    // the note is not hidden; the footer follows it.
    void setNote(QWidget* note)
    {
        m_note = note;
        note->setParent(viewport());
    }
    void setGeometryChanged(std::function<void()> changed) { m_changed = std::move(changed); }
    // The footer's height, or whether the note shows, changed.
    void footerResized() { updateGeometries(); }

    // The list keeps the height of its last layout when its rows are all
    // removed: an emptied list has none.
    int rowsHeight() const
    {
        if (model() && model()->rowCount(rootIndex()) > 0)
            return contentsSize().height();
        return m_note && !m_note->isHidden() ? m_note->height() : 0;
    }
    int scrollMaximum() const
    {
        const int footerHeight = m_footer ? m_footer->height() : 0;
        return qMax(0, rowsHeight() + footerHeight - viewport()->height());
    }

protected:
    void updateGeometries() override
    {
        QListView::updateGeometries();
        if (!m_footer)
            return;
        const int maximum = scrollMaximum();
        const Qt::ScrollBarPolicy bar = maximum > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (verticalScrollBarPolicy() != bar)
            setVerticalScrollBarPolicy(bar);
        if (verticalScrollBar()->maximum() != maximum)
            verticalScrollBar()->setRange(0, maximum);
        placeFooter();
    }

private:
    void placeFooter()
    {
        if (!m_footer)
            return;
        if (m_note && !m_note->isHidden()) {
            const QRect note(0, -verticalOffset(), viewport()->width(), m_note->height());
            if (m_note->geometry() != note)
                m_note->setGeometry(note);
        }
        const QRect place(0, rowsHeight() - verticalOffset(), viewport()->width(), m_footer->height());
        if (m_footer->geometry() != place)
            m_footer->setGeometry(place);
        m_footer->show();
        if (m_changed)
            m_changed();
    }

    QWidget* m_footer = nullptr;
    QWidget* m_note = nullptr;
    std::function<void()> m_changed;
};

namespace {

QWidget* centredRow(QWidget* parent, const QString& objectName, int verticalPadding)
{
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, verticalPadding, 8, verticalPadding);
    layout->addStretch();
    return row;
}

} // namespace

MessageListPane::MessageListPane(EmailViewModel& viewModel, AvatarFetch fetch, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_host(std::make_unique<Host>(viewModel))
{
    setObjectName(u"messageListPane"_s);
    m_actions = new MessageListActions(*m_host, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchBar = new QWidget(this);
    searchBar->setObjectName(u"searchBar"_s);
    searchBar->setAutoFillBackground(true);
    QPalette barPalette = searchBar->palette();
    barPalette.setColor(QPalette::Window, mailControlBackground(this));
    searchBar->setPalette(barPalette);
    auto* searchRow = new QHBoxLayout(searchBar);
    searchRow->addWidget(mailSymbolLabel(u"magnifyingglass"_s, secondaryColor(this), 14, searchBar));
    m_search = new QLineEdit(searchBar);
    m_search->setObjectName(u"searchField"_s);
    m_search->setPlaceholderText(preferences::localized(u"搜索邮件"));
    m_search->setAccessibleName(preferences::localized(u"搜索邮件"));
    m_search->setFrame(false);
    m_search->setText(m_viewModel.searchText());
    searchRow->addWidget(m_search, 1);
    column->addWidget(searchBar);
    column->addWidget(divider(this));

    m_content = new QStackedWidget(this);
    m_loading = new QWidget(m_content);
    m_loading->setObjectName(u"loading"_s);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new BusyIndicator(24, m_loading), 0, Qt::AlignCenter);
    m_content->addWidget(m_loading);

    m_empty = new QWidget(m_content);
    m_empty->setObjectName(u"empty"_s);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(16);
    emptyColumn->addStretch();
    emptyColumn->addWidget(mailSymbolLabel(u"envelope"_s, secondaryColor(this), 48, m_empty), 0,
                           Qt::AlignHCenter);
    const QString noMail = preferences::localized(u"没有邮件");
    QLabel* noMailLabel =
        plainLabel(noMail, styleFont(TextStyle::headline), secondaryColor(this), m_empty);
    noMailLabel->setAccessibleName(noMail);
    emptyColumn->addWidget(noMailLabel, 0, Qt::AlignHCenter);
    const QString hint = preferences::localized(u"暂无邮件，稍后同步或选择文件夹");
    m_emptyHint =
        plainLabel(hint, styleFont(TextStyle::subheadline), tertiaryColor(this), m_empty);
    m_emptyHint->setAccessibleName(hint);
    emptyColumn->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    m_content->addWidget(m_empty);

    m_list = new ListView(m_content);
    m_list->setObjectName(u"messageList"_s);
    m_list->setAccessibleName(preferences::localized(u"邮件列表"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are as tall as what they show; their heights come from counting
    // characters, so thousands of rows still lay out at once.
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    m_model = new MessageListModel(m_list);
    m_delegate = new MessageRowDelegate(m_list, std::move(fetch));
    m_delegate->setShowAttachments(m_viewModel.showAttachments());
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_content->addWidget(m_list);
    column->addWidget(m_content, 1);

    // The footer: an invisible strip, "加载更多..." or "已经没有更多邮件".
    m_footer = new QStackedWidget;
    m_footer->setObjectName(u"listFooter"_s);
    m_footer->setFixedHeight(1);
    m_strip = new QWidget(m_footer);
    m_strip->setObjectName(u"strip"_s);
    m_strip->setFixedHeight(1);
    m_footer->addWidget(m_strip);
    m_loadingMore = centredRow(m_footer, u"loadingMore"_s, 8);
    auto* loadingMoreRow = static_cast<QHBoxLayout*>(m_loadingMore->layout());
    loadingMoreRow->addWidget(new BusyIndicator(14, m_loadingMore));
    const QString moreText = preferences::localized(u"加载更多...");
    QLabel* moreLabel =
        plainLabel(moreText, styleFont(TextStyle::caption), secondaryColor(this), m_loadingMore);
    moreLabel->setAccessibleName(moreText);
    loadingMoreRow->addWidget(moreLabel);
    loadingMoreRow->addStretch();
    m_footer->addWidget(m_loadingMore);
    m_noMore = centredRow(m_footer, u"noMore"_s, 8);
    auto* noMoreRow = static_cast<QHBoxLayout*>(m_noMore->layout());
    const QString endText = preferences::localized(u"已经没有更多邮件");
    QLabel* endLabel =
        plainLabel(endText, styleFont(TextStyle::caption), secondaryColor(this), m_noMore);
    endLabel->setAccessibleName(endText);
    noMoreRow->addWidget(endLabel);
    noMoreRow->addStretch();
    m_footer->addWidget(m_noMore);
    m_list->setFooter(m_footer);

    // A search that found nothing says so above the footer.
    m_noResults = new QWidget;
    m_noResults->setObjectName(u"noResults"_s);
    auto* noResultsColumn = new QVBoxLayout(m_noResults);
    noResultsColumn->setContentsMargins(8, 24, 8, 16);
    noResultsColumn->setSpacing(16);
    noResultsColumn->addWidget(mailSymbolLabel(u"envelope"_s, secondaryColor(this), 48, m_noResults), 0,
                               Qt::AlignHCenter);
    QLabel* noResultsLabel =
        plainLabel(noMail, styleFont(TextStyle::headline), secondaryColor(this), m_noResults);
    noResultsLabel->setAccessibleName(noMail);
    noResultsColumn->addWidget(noResultsLabel, 0, Qt::AlignHCenter);
    m_noResults->setFixedHeight(m_noResults->sizeHint().height());
    m_noResults->hide();
    m_list->setNote(m_noResults);
    m_list->setGeometryChanged([this] { scheduleFooterCheck(); });

    // Typing is the search: Return adds nothing.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_viewModel.setSearchText(text); });
    connect(&m_viewModel, &EmailViewModel::searchTextChanged, this, [this] {
        if (m_search->text() != m_viewModel.searchText())
            m_search->setText(m_viewModel.searchText());
        updateList();
    });
    connect(&m_viewModel, &EmailViewModel::messagesChanged, this, [this] {
        updateList();
        updateContent();
    });
    connect(&m_viewModel, &EmailViewModel::searchResultsChanged, this, &MessageListPane::updateList);
    connect(&m_viewModel, &EmailViewModel::searchResultsQueryChanged, this,
            &MessageListPane::updateNoResults);
    connect(&m_viewModel, &EmailViewModel::isLoadingChanged, this, &MessageListPane::updateContent);
    connect(&m_viewModel, &EmailViewModel::selectedFolderIdChanged, this, &MessageListPane::updateContent);
    connect(&m_viewModel, &EmailViewModel::isLoadingMoreChanged, this, &MessageListPane::updateFooter);
    connect(&m_viewModel, &EmailViewModel::hasMoreMessagesChanged, this, &MessageListPane::updateFooter);
    connect(&m_viewModel, &EmailViewModel::showAttachmentsChanged, this, [this] {
        m_delegate->setShowAttachments(m_viewModel.showAttachments());
        m_list->viewport()->update();
    });
    connect(&m_viewModel, &EmailViewModel::selectedMessageIdChanged, this, &MessageListPane::updateSelection);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MessageListPane::userSelected);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &MessageListPane::scheduleFooterCheck);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MessageListPane::scheduleFooterCheck);

    updateList();
    updateContent();
    updateFooter();
}

MessageListPane::~MessageListPane()
{
    delete m_actions;
    m_actions = nullptr;
}

QListView* MessageListPane::listView() const
{
    return m_list;
}

QString MessageListPane::contentState() const
{
    return m_content->currentWidget()->objectName();
}

QString MessageListPane::footerState() const
{
    return m_footer->currentWidget()->objectName();
}

void MessageListPane::updateList()
{
    m_applying = true;
    const QList<EmailMessage>& shown =
        shownMessages(m_viewModel.searchText(), m_viewModel.messages(), m_viewModel.searchResults());
    // A page appended to the rows shown adds its rows alone.
    const std::optional<qsizetype> appended = m_viewModel.messagesAppendedFrom();
    if (&shown == &m_viewModel.messages() && appended && *appended == m_model->rowCount() && *appended > 0) {
        // As much room as the view model made for the folder.
        m_model->reserve(shown.capacity());
        m_model->appendMessages(shown.mid(*appended));
    } else {
        m_model->setMessages(shown);
    }
    m_applying = false;
    updateSelection();
    updateNoResults();
}

void MessageListPane::updateNoResults()
{
    const bool show = showsNoSearchResults(m_viewModel.searchText(), m_viewModel.searchResultsQuery(),
                                           m_viewModel.searchResults());
    if (m_noResults->isHidden() != show)
        return;
    m_noResults->setVisible(show);
    m_list->footerResized();
    scheduleFooterCheck();
}

bool MessageListPane::noResultsShown() const
{
    return m_content->currentWidget() == m_list && !m_noResults->isHidden();
}

void MessageListPane::updateContent()
{
    switch (messageListContent(m_viewModel.isLoading(), m_viewModel.messages())) {
    case MessageListContent::loading:
        m_content->setCurrentWidget(m_loading);
        break;
    case MessageListContent::empty:
        m_content->setCurrentWidget(m_empty);
        break;
    case MessageListContent::list:
        m_content->setCurrentWidget(m_list);
        break;
    }
    m_emptyHint->setVisible(!m_viewModel.selectedFolderId());
    scheduleFooterCheck();
}

void MessageListPane::updateFooter()
{
    QWidget* page = m_viewModel.isLoadingMore()     ? m_loadingMore
                    : m_viewModel.hasMoreMessages() ? m_strip
                                                    : m_noMore;
    if (m_footer->currentWidget() != page) {
        m_footer->setCurrentWidget(page);
        m_footer->setFixedHeight(page == m_strip ? 1 : page->sizeHint().height());
        m_list->footerResized();
    }
    scheduleFooterCheck();
}

void MessageListPane::updateSelection()
{
    const std::optional<QUuid>& id = m_viewModel.selectedMessageId();
    const int row = id ? m_model->rowOf(*id) : -1;
    // A list rebuilt under the user keeps its scroll position: only the
    // user's own moves scroll to the current row.
    m_applying = true;
    m_list->setAutoScroll(false);
    if (row < 0)
        m_list->selectionModel()->clearSelection();
    else if (!m_list->selectionModel()->isSelected(m_model->index(row)))
        m_list->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    m_list->setAutoScroll(true);
    m_applying = false;
}

void MessageListPane::userSelected()
{
    if (m_applying)
        return;
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    std::optional<QUuid> id;
    if (!rows.isEmpty())
        id = rows.first().data(MessageListModel::IdRole).toUuid();
    m_actions->userSelected(id);
}

bool MessageListPane::footerInView() const
{
    return m_content->currentWidget() == m_list && m_list->isVisible() &&
           m_footer->geometry().intersects(m_list->viewport()->rect());
}

void MessageListPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scheduleFooterCheck();
}

void MessageListPane::scheduleFooterCheck()
{
    if (m_checkPending)
        return;
    m_checkPending = true;
    QTimer::singleShot(0, this, [this] {
        m_checkPending = false;
        checkFooter();
    });
}

// The strip "comes into view" when it shows in the list's visible area and
// did not at the last check: after a scroll, a resize, a model change, or
// when a page has loaded and the strip replaces "加载更多..." in view.
void MessageListPane::checkFooter()
{
    const bool stripInView = footerInView() && m_footer->currentWidget() == m_strip;
    if (stripInView && !m_stripWasInView)
        m_actions->footerCameIntoView();
    m_stripWasInView = stripInView;
}

} // namespace tarno::mail
