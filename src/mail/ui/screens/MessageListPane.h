#pragma once

#include "mail/ui/MessageListRules.h"
#include "mail/ui/screens/EmailAvatarView.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace tarno::mail {

class EmailViewModel;
class MessageListModel;
class MessageRowDelegate;

// The middle column: the search field, then the folder's messages (or the
// search results), ending in the footer that asks for older messages when
// it comes into view; or the loading or empty state.
class MessageListPane final : public QWidget
{
    Q_OBJECT
public:
    // viewModel must outlive the pane.
    explicit MessageListPane(EmailViewModel& viewModel, AvatarFetch fetch = {}, QWidget* parent = nullptr);
    ~MessageListPane() override;

    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const;
    MessageListModel* listModel() const { return m_model; }
    MessageRowDelegate* rowDelegate() const { return m_delegate; }
    // "loading", "empty" or "messageList".
    QString contentState() const;
    // "strip", "loadingMore" or "noMore".
    QString footerState() const;
    // Whether the list says that the search found nothing.
    bool noResultsShown() const;
    // Whether the footer is inside the list's visible area.
    bool footerInView() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Host;
    class ListView;

    void updateList();
    void updateContent();
    void updateNoResults();
    void updateFooter();
    void updateSelection();
    void userSelected();
    void scheduleFooterCheck();
    void checkFooter();

    EmailViewModel& m_viewModel;
    std::unique_ptr<Host> m_host;
    MessageListActions* m_actions = nullptr;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyHint = nullptr;
    ListView* m_list = nullptr;
    MessageListModel* m_model = nullptr;
    MessageRowDelegate* m_delegate = nullptr;
    QStackedWidget* m_footer = nullptr;
    QWidget* m_strip = nullptr;
    QWidget* m_loadingMore = nullptr;
    QWidget* m_noMore = nullptr;
    QWidget* m_noResults = nullptr;
    bool m_applying = false;
    bool m_checkPending = false;
    bool m_stripWasInView = false;
};

} // namespace tarno::mail
