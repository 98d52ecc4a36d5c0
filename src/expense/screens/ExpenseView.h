#pragma once

#include "expense/ExpenseViewModel.h"

#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QFileDialog;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace tarno::expense {

class EditExpenseItemView;
class ExpenseCalendarView;
class ExpenseChartView;
class ExpenseListView;
class ImagePreview;

// The bookkeeping text box: it grows with its text from 3 to 8 lines, at
// least 60 high, and Return submits unless an input method is composing.
class ExpenseInputEdit final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ExpenseInputEdit(QWidget* parent = nullptr);

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void fitHeight();
    bool m_composing = false;
};

// A red or green banner with its symbol and message, hidden without one.
class ExpenseMessageLine final : public QWidget
{
    Q_OBJECT

public:
    ExpenseMessageLine(bool error, QWidget* parent = nullptr);
    void setMessage(const std::optional<QString>& message);
    QString text() const;

private:
    QLabel* m_text = nullptr;
};

// The expenses page: the tip, the input with record, image and AI buttons,
// the chosen receipts and the messages; the mode and type pickers; the
// list, the charts or the calendar; and the editor sheet. The view model
// outlives the page while it still has work running.
class ExpenseView final : public QWidget
{
    Q_OBJECT

public:
    explicit ExpenseView(QWidget* parent = nullptr);
    // A view model made elsewhere (tests); the page releases it when it goes.
    explicit ExpenseView(ExpenseViewModel* viewModel, QWidget* parent = nullptr);
    ~ExpenseView() override;

    ExpenseViewModel& viewModel() const { return *m_viewModel; }
    ExpenseInputEdit* inputEdit() const { return m_input; }
    QToolButton* recordButton() const { return m_record; }
    QToolButton* imageButton() const { return m_image; }
    QToolButton* aiButton() const { return m_ai; }
    QLabel* tipLabel() const { return m_tip; }
    ExpenseMessageLine* errorLine() const { return m_error; }
    ExpenseMessageLine* successLine() const { return m_success; }
    QToolButton* modeButton(ExpenseViewMode mode) const;
    QComboBox* typePicker() const { return m_typePicker; }
    bool isShowingImageStrip() const;
    QList<ImagePreview*> imagePreviews() const { return m_previews; }
    bool isShowingEmptyState() const;
    ExpenseListView* list() const { return m_list; }
    ExpenseChartView* chart() const { return m_chart; }
    ExpenseCalendarView* calendar() const { return m_calendar; }
    EditExpenseItemView* editor() const { return m_editor; }
    // The open image chooser, if any.
    QFileDialog* imageDialog() const;

    // Shows the image chooser without blocking.
    void selectImages();

private:
    void build();
    void refresh();
    void refreshSoon();
    void rebuildStrip();
    void switchModeIfChanged();
    void syncEditor();

    QPointer<ExpenseViewModel> m_viewModel;
    QLabel* m_tip = nullptr;
    ExpenseInputEdit* m_input = nullptr;
    QToolButton* m_record = nullptr;
    QToolButton* m_image = nullptr;
    QToolButton* m_ai = nullptr;
    QWidget* m_aiSpinner = nullptr;
    QScrollArea* m_strip = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QList<ImagePreview*> m_previews;
    QList<QUuid> m_previewIds;
    ExpenseMessageLine* m_error = nullptr;
    ExpenseMessageLine* m_success = nullptr;
    QList<QToolButton*> m_modeButtons;
    QComboBox* m_typePicker = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_emptyState = nullptr;
    ExpenseListView* m_list = nullptr;
    QWidget* m_chartHost = nullptr;
    ExpenseChartView* m_chart = nullptr;
    QWidget* m_calendarHost = nullptr;
    ExpenseCalendarView* m_calendar = nullptr;
    EditExpenseItemView* m_editor = nullptr;
    QPointer<QFileDialog> m_dialog;
    bool m_refreshQueued = false;
    int m_lastMode = -1;
};

} // namespace tarno::expense
