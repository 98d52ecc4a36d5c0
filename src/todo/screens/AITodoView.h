#pragma once

#include "todo/AITodoItem.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/AITodoRow.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tarno {
class LazyRowList;
}
namespace tarno::platform {
class DefaultsStore;
}
namespace tarno::chat {
class ChatTextEditor;
}

namespace tarno::todo {

class AITodoQuadrantView;
class RemindersImport;
class TodoPanel;

// The to-do page: input with dictation, AI and import buttons and four
// banners, the mode header, then the empty state, the list or the
// quadrants. Work it starts (a request, an import) outlives the page.
class AITodoView final : public QWidget
{
    Q_OBJECT

public:
    static QString showCompletedKey(); // "aiTodoShowCompleted"

    explicit AITodoView(QWidget* parent = nullptr);
    // Takes the view model; import and defaults must outlive the page.
    AITodoView(AITodoViewModel* viewModel, RemindersImport& import, platform::DefaultsStore& defaults,
               QWidget* parent = nullptr);
    ~AITodoView() override;

    AITodoViewModel& viewModel() const { return *m_viewModel; }
    chat::ChatTextEditor* inputEditor() const { return m_input; }
    QToolButton* recordButton() const { return m_record; }
    QToolButton* aiButton() const { return m_ai; }
    QToolButton* importButton() const { return m_import; }
    QToolButton* listModeButton() const { return m_listMode; }
    QToolButton* quadrantModeButton() const { return m_quadrantMode; }
    QCheckBox* showCompletedSwitch() const { return m_showCompleted; }
    // Null until the archived section's header has come into view.
    QToolButton* archivedHeader() const;
    // The four banners in order: AI error, AI success, import error, import
    // success; null texts when hidden.
    QList<std::optional<QString>> bannerTexts() const;
    bool isShowingEmptyState() const;
    AITodoQuadrantView* quadrantView() const { return m_quadrant; }
    // The list's rows built so far (they are made as they scroll in).
    QList<AITodoRow*> rows() const;
    QScrollArea* listScroll() const;
    LazyRowList* list() const { return m_list; }
    bool isArchivedOpen() const { return m_showArchived; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    void refreshSoon();
    void refreshList();
    QWidget* makeLine(int index, QWidget* parent);
    void setBanner(int index, const std::optional<QString>& text);
    QColor secondary() const;

    QPointer<AITodoViewModel> m_viewModel;
    RemindersImport& m_importer;
    platform::DefaultsStore& m_defaults;
    chat::ChatTextEditor* m_input = nullptr;
    QToolButton* m_record = nullptr;
    QToolButton* m_ai = nullptr;
    QWidget* m_aiSpinner = nullptr;
    QToolButton* m_import = nullptr;
    QWidget* m_importSpinner = nullptr;
    QList<TodoPanel*> m_banners;
    QList<std::optional<QString>> m_bannerTexts;
    QLabel* m_modeDescription = nullptr;
    QToolButton* m_listMode = nullptr;
    QToolButton* m_quadrantMode = nullptr;
    QCheckBox* m_showCompleted = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_emptyState = nullptr;
    LazyRowList* m_list = nullptr;
    QScrollArea* m_quadrantHost = nullptr;
    AITodoQuadrantView* m_quadrant = nullptr;
    QPointer<QToolButton> m_archivedHeader;
    // One line of the list: a section's header or a to-do's row.
    struct Line
    {
        enum class Kind { activeHeader, archivedHeader, todo };
        QUuid id;
        Kind kind = Kind::todo;
        AITodoItem item;
        bool archived = false;
        // A header's count, and whether the archived section is open.
        qsizetype count = 0;
        bool open = false;
        friend bool operator==(const Line&, const Line&) = default;
    };
    QList<Line> m_lines;
    bool m_showArchived = false;
    bool m_refreshQueued = false;
    bool m_listDirty = true;
};

} // namespace tarno::todo
