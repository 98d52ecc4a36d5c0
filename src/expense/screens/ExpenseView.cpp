/*
 * The main expense screen: an input area on top, a bar with the view mode and type pickers, and
 * below it a stack of pages. User actions go to the view model, whose change signal leads back to
 * refresh(), which sets the widgets from the view model's state. Refreshes are queued and merged,
 * but a change of mode is handled at once, so the chart or calendar is replaced for each switch.
 * Both directions compare before they write, which keeps text edits and refreshes from setting
 * each other off without end.
 */
#include "expense/screens/ExpenseView.h"

#include "expense/ExpenseStore.h"
#include "expense/screens/EditExpenseItemView.h"
#include "expense/screens/ExpenseCalendarView.h"
#include "expense/screens/ExpenseChartView.h"
#include "expense/screens/ExpenseListView.h"
#include "expense/screens/ExpenseStyle.h"
#include "expense/screens/ImagePreview.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/MessageLabels.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::expense {
namespace {

using preferences::localized;

QToolButton* borderlessButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(34, 34);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The page shown while there are no records; stretches above and below keep its icon, title and
// hint in the vertical middle.
QWidget* emptyState(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("expenseEmptyState"));
    auto* layout = new QVBoxLayout(box);
    layout->addStretch();
    layout->addWidget(expenseSymbolLabel(QStringLiteral("dollarsign.circle.fill"),
                                         withOpacity(expenseSecondaryColor(parent), 0.5), 48, box),
                      0, Qt::AlignHCenter);
    auto* title = expenseTextLabel(localized(u"暂无记账"), 20, QFont::DemiBold, QColor(), box);
    title->setAlignment(Qt::AlignCenter);
    title->setAccessibleName(title->text());
    layout->addWidget(title);
    auto* description = expenseTextLabel(localized(u"可以通过文字、语音或上传票据图片来记账"), 14, QFont::Normal,
                                         expenseSecondaryColor(parent), box);
    description->setAlignment(Qt::AlignCenter);
    description->setAccessibleName(description->text());
    layout->addSpacing(8);
    layout->addWidget(description);
    layout->addStretch();
    return box;
}

} // namespace

ExpenseInputEdit::ExpenseInputEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("expenseInput"));
    setPlaceholderText(localized(u"输入记账内容或语音说话..."));
    setAccessibleName(localized(u"输入记账内容或语音说话..."));
    // Tab moves the focus on to the buttons instead of typing a tab into the text.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &ExpenseInputEdit::fitHeight);
    fitHeight();
}

// Fits the field to its text, from 3 to 8 lines; longer text scrolls. A plain text edit's document
// gives its height in lines, not pixels, hence the product with the line spacing. With a spacing
// of 16 and a frame of 1, three lines come to 48 + 2 + 8 = 58, raised to 60, and eight lines to
// 138.
void ExpenseInputEdit::fitHeight()
{
    const int lines = std::clamp(int(document()->size().height()), 3, 8);
    const int height = lines * QFontMetrics(font()).lineSpacing() + 2 * frameWidth() + 8;
    setFixedHeight(std::max(60, height));
}

void ExpenseInputEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // While an input method holds unfinished text, as in typing Chinese, Return belongs to that
    // text. An event with an empty preedit string ends this state.
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

void ExpenseInputEdit::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return or Enter submits and is not passed on, so no line break gets into the text. With
    // Shift held or a composition under way, the key goes to the editor as usual.
    if (enter && !m_composing && !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

ExpenseMessageLine::ExpenseMessageLine(bool error, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new RoundedPanel(withOpacity(error ? systemRed() : systemGreen(), 0.1), 6, this);
    outer->addWidget(panel);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    QWidget* content = error ? errorMessageLabel(QString(), panel) : successMessageLabel(QString(), panel);
    // Looks the text label up by its object name. It is null if the content has no such child, so
    // setMessage() and text() test it first.
    m_text = content->findChild<QLabel*>(error ? QStringLiteral("errorMessageText")
                                               : QStringLiteral("successMessageText"));
    layout->addWidget(content, 1);
    setObjectName(error ? QStringLiteral("expenseError") : QStringLiteral("expenseSuccess"));
    setVisible(false);
}

// No message hides the line. An empty string is still a message and shows an empty panel.
void ExpenseMessageLine::setMessage(const std::optional<QString>& message)
{
    if (m_text) {
        m_text->setText(message.value_or(QString()));
        m_text->setAccessibleName(message.value_or(QString()));
    }
    setVisible(message.has_value());
}

QString ExpenseMessageLine::text() const
{
    // Asks for visibility relative to the parent, so the text is also found while the window
    // itself is not on screen.
    return m_text && isVisibleTo(parentWidget()) ? m_text->text() : QString();
}

// Makes its own view model. The destructor gives up either kind, own or passed in, through
// release().
ExpenseView::ExpenseView(QWidget* parent) : ExpenseView(new ExpenseViewModel, parent) {}

// The view model must not be null: build() and refresh() dereference it at once.
ExpenseView::ExpenseView(ExpenseViewModel* viewModel, QWidget* parent) : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("expenseView"));
    setWindowTitle(localized(u"记账"));
    build();
    // A mode left and entered again before the next refresh still gets a
    // fresh chart or calendar.
    connect(m_viewModel, &ExpenseViewModel::changed, this, &ExpenseView::switchModeIfChanged);
    connect(m_viewModel, &ExpenseViewModel::changed, this, &ExpenseView::refreshSoon);
    connect(m_viewModel, &ExpenseViewModel::editingItemChanged, this, &ExpenseView::syncEditor);
    // No signal has come yet, so the first state is drawn directly.
    refresh();
}

ExpenseView::~ExpenseView()
{
    // The dialog's parent is the window, which can outlive this view, so the dialog has to be
    // taken down here.
    if (m_dialog)
        m_dialog->deleteLater();
    if (m_viewModel) {
        // Disconnected before the release, so that a signal sent during it does not reach a view
        // that is being destroyed.
        disconnect(m_viewModel, nullptr, this, nullptr);
        m_viewModel->release();
    }
}

// Creates the widgets and their connections once; what depends on state, such as the record
// button's icon, is left to refresh().
void ExpenseView::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* input = new QWidget(this);
    input->setAutoFillBackground(true);
    input->setBackgroundRole(QPalette::Button);
    auto* inputLayout = new QVBoxLayout(input);
    inputLayout->setContentsMargins(20, 16, 20, 16);
    inputLayout->setSpacing(12);

    auto* tip = new RoundedPanel(withOpacity(systemOrange(), 0.1), 8, input);
    auto* tipLayout = new QHBoxLayout(tip);
    tipLayout->setContentsMargins(12, 8, 12, 8);
    tipLayout->setSpacing(8);
    tipLayout->addWidget(expenseSymbolLabel(QStringLiteral("lightbulb.fill"), systemOrange(), 14, tip), 0, Qt::AlignTop);
    m_tip = expenseTextLabel(localized(u"选择图片后，请输入文字说明或使用语音输入，然后点击分析按钮。分析时会同时考虑图片内容和您的文字说明。"),
                             13, QFont::Normal, expenseSecondaryColor(this), tip);
    m_tip->setWordWrap(true);
    m_tip->setAccessibleName(m_tip->text());
    tipLayout->addWidget(m_tip, 1);
    inputLayout->addWidget(tip);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_input = new ExpenseInputEdit(input);
    row->addWidget(m_input, 1);
    m_record = borderlessButton(QStringLiteral("expenseRecordButton"), input);
    m_image = borderlessButton(QStringLiteral("expenseImageButton"), input);
    m_image->setIcon(symbolImageIcon(expenseSymbolPath(QStringLiteral("photo.fill")), systemGreen(), 26));
    m_image->setToolTip(localized(u"选择票据图片（可多选）"));
    m_image->setAccessibleName(localized(u"选择票据图片（可多选）"));
    m_ai = borderlessButton(QStringLiteral("expenseAIButton"), input);
    m_ai->setToolTip(localized(u"AI 分析"));
    m_ai->setAccessibleName(localized(u"AI 分析"));
    auto* spinner = new BusyIndicator(20, m_ai);
    spinner->setObjectName(QStringLiteral("expenseAISpinner"));
    // The spinner lies on top of the button and must not take its clicks or hover.
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the 20 px spinner in the 34 px button: 7 + 20 + 7.
    spinner->setGeometry(7, 7, 20, 20);
    spinner->hide();
    m_aiSpinner = spinner;
    row->addWidget(m_record);
    row->addWidget(m_image);
    row->addWidget(m_ai);
    inputLayout->addLayout(row);

    m_strip = new QScrollArea(input);
    m_strip->setObjectName(QStringLiteral("expenseImageStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setFixedHeight(100);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(true);
    auto* stripPage = new QWidget(m_strip);
    m_stripLayout = new QHBoxLayout(stripPage);
    m_stripLayout->setContentsMargins(4, 0, 4, 0);
    m_stripLayout->setSpacing(12);
    // This stretch stays the last entry of the strip; rebuildStrip() inserts the previews in front
    // of it, which keeps them to the left.
    m_stripLayout->addStretch();
    m_strip->setWidget(stripPage);
    // With no images, the first rebuildStrip() finds an unchanged empty id list and returns early,
    // so the strip has to start out hidden.
    m_strip->hide();
    inputLayout->addWidget(m_strip);

    m_error = new ExpenseMessageLine(true, input);
    m_success = new ExpenseMessageLine(false, input);
    inputLayout->addWidget(m_error);
    inputLayout->addWidget(m_success);
    layout->addWidget(input);

    // refresh() also sets the text and so triggers this signal; the comparison stops the text from
    // being written back to the view model it came from.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        if (m_viewModel && m_viewModel->inputText() != m_input->toPlainText())
            m_viewModel->setInputText(m_input->toPlainText());
    });
    // Return does what the button does, without the button's conditions.
    connect(m_input, &ExpenseInputEdit::submitted, this, [this] {
        if (m_viewModel)
            m_viewModel->processWithAI();
    });
    connect(m_ai, &QToolButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->processWithAI();
    });
    connect(m_image, &QToolButton::clicked, this, &ExpenseView::selectImages);
    // One button starts and stops. The view model's recording state decides, not the icon, which
    // may lag until the queued refresh.
    connect(m_record, &QToolButton::clicked, this, [this] {
        if (!m_viewModel)
            return;
        if (m_viewModel->isRecording())
            m_viewModel->finishVoiceInput();
        else
            m_viewModel->startVoiceInput();
    });

    auto* line1 = new QFrame(this);
    line1->setFrameShape(QFrame::HLine);
    layout->addWidget(line1);

    auto* toolBar = new QWidget(this);
    auto* toolLayout = new QHBoxLayout(toolBar);
    toolLayout->setContentsMargins(20, 10, 20, 10);
    toolLayout->setSpacing(12);
    auto* segments = new QWidget(toolBar);
    segments->setFixedWidth(200);
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    // A button group is exclusive by default: checking one mode unchecks the one before.
    auto* group = new QButtonGroup(segments);
    // The order has to match allExpenseViewModes, because modeButton() finds a button by its
    // mode's position there.
    const struct
    {
        ExpenseViewMode mode;
        const char16_t* title;
        const char* symbol;
    } modes[] = {
        {ExpenseViewMode::list, u"列表", "list.bullet"},
        {ExpenseViewMode::chart, u"图表", "chart.bar.fill"},
        {ExpenseViewMode::calendar, u"日历", "calendar"},
    };
    for (const auto& m : modes) {
        auto* b = new QToolButton(segments);
        b->setCheckable(true);
        b->setText(localized(m.title));
        b->setAccessibleName(b->text());
        b->setIcon(symbolImageIcon(expenseSymbolPath(QString::fromLatin1(m.symbol)),
                                   palette().color(QPalette::WindowText), 14));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setObjectName(QStringLiteral("expenseMode_") + rawValue(m.mode).toString());
        group->addButton(b);
        segmentsLayout->addWidget(b);
        m_modeButtons.append(b);
        const ExpenseViewMode mode = m.mode;
        // The checked state, not the click: an assistive tool's toggle
        // action checks the button without clicking it.
        connect(b, &QToolButton::toggled, this, [this, mode](bool checked) {
            // The button that loses its check fires too, and must not set its own mode.
            if (checked && m_viewModel)
                m_viewModel->setViewMode(mode);
        });
    }
    toolLayout->addWidget(segments);
    toolLayout->addStretch();
    m_typePicker = new QComboBox(toolBar);
    m_typePicker->setObjectName(QStringLiteral("expenseTypePicker"));
    m_typePicker->setAccessibleName(localized(u"类型"));
    m_typePicker->setFixedWidth(120);
    m_typePicker->addItem(localized(u"全部"));
    for (const ExpenseType type : allExpenseTypes())
        m_typePicker->addItem(localized(typeLabel(type)));
    // activated comes only from the user's choice, so setting the index in refresh() does not
    // write back. Entry 0 means no filter and the types follow one place later: entry 2 stands for
    // the type at position 1, and refresh() adds the 1 back.
    connect(m_typePicker, &QComboBox::activated, this, [this](int index) {
        if (!m_viewModel)
            return;
        m_viewModel->setSelectedType(index <= 0 ? std::nullopt
                                                : std::optional(allExpenseTypes().value(index - 1)));
    });
    toolLayout->addWidget(m_typePicker);
    layout->addWidget(toolBar);
    auto* line2 = new QFrame(this);
    line2->setFrameShape(QFrame::HLine);
    layout->addWidget(line2);

    // The empty state and the list live as long as this view. The chart and calendar pages are
    // bare hosts that switchModeIfChanged() fills when their mode is entered.
    m_content = new QStackedWidget(this);
    m_emptyState = emptyState(m_content);
    m_content->addWidget(m_emptyState);
    m_list = new ExpenseListView(*m_viewModel, m_content);
    m_content->addWidget(m_list);
    m_chartHost = new QWidget(m_content);
    (new QVBoxLayout(m_chartHost))->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_chartHost);
    m_calendarHost = new QWidget(m_content);
    (new QVBoxLayout(m_calendarHost))->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_calendarHost);
    layout->addWidget(m_content, 1);
}

// Returns null for a mode that is not in allExpenseViewModes, or one whose button has not been
// built.
QToolButton* ExpenseView::modeButton(ExpenseViewMode mode) const
{
    for (qsizetype i = 0; i < qsizetype(allExpenseViewModes.size()); ++i) {
        if (allExpenseViewModes[std::size_t(i)] == mode)
            return m_modeButtons.value(i);
    }
    return nullptr;
}

void ExpenseView::selectImages()
{
    // A second click brings the open dialog to the front instead of opening another.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    auto* dialog = new QFileDialog(window(), localized(u"选择票据图片（可多选）"));
    dialog->setObjectName(QStringLiteral("expenseImageDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(localized(u"图片") +
                          QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff *.webp *.heic *.heif)"));
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& paths) {
        if (m_viewModel && !paths.isEmpty())
            m_viewModel->addImageFiles(paths);
    });
    m_dialog = dialog;
    // open() returns at once; the chosen paths arrive later through filesSelected.
    dialog->open();
}

void ExpenseView::refreshSoon()
{
    // The view model may signal many times in one go, for example at each keystroke; one queued
    // refresh covers them all. The flag is cleared before that refresh runs, so a change made
    // during it queues the next one.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

// Sets the widgets from the view model's present state, whatever the change was, so it can be
// called at any time once build() has run.
void ExpenseView::refresh()
{
    ExpenseViewModel& vm = *m_viewModel;
    // Setting equal text again would move the cursor to the start and drop the undo history while
    // the user types.
    if (m_input->toPlainText() != vm.inputText())
        m_input->setPlainText(vm.inputText());
    const bool recording = vm.isRecording();
    m_record->setIcon(symbolImageIcon(
        expenseSymbolPath(recording ? QStringLiteral("stop.circle.fill") : QStringLiteral("mic.circle.fill")),
        recording ? systemRed() : systemBlue(), 26));
    const QString recordTip = recording ? localized(u"停止录音") : localized(u"开始录音");
    m_record->setToolTip(recordTip);
    m_record->setAccessibleName(recordTip);
    // A run under way locks both the image and the analysis button. Otherwise analysis needs some
    // input: text of blanks alone does not count, but one image without text does.
    const bool busy = vm.isProcessingAI();
    m_image->setEnabled(!busy);
    // Receipts still being read would miss the run.
    m_ai->setEnabled(!busy && !vm.isLoadingImages() &&
                     (!vm.inputText().trimmed().isEmpty() || !vm.selectedImages().isEmpty()));
    m_ai->setAccessibleDescription(busy ? QStringLiteral("busy") : QString());
    // The icon makes way for the spinner, which is drawn in the same place.
    m_ai->setIcon(busy ? QIcon() : symbolImageIcon(expenseSymbolPath(QStringLiteral("sparkles")), systemBlue(), 26));
    m_aiSpinner->setVisible(busy);
    m_error->setMessage(vm.aiErrorMessage());
    m_success->setMessage(vm.aiSuccessMessage());
    rebuildStrip();

    // Checking a button fires toggled and so calls setViewMode(), but with the mode the view model
    // already has.
    for (const ExpenseViewMode mode : allExpenseViewModes)
        modeButton(mode)->setChecked(vm.viewMode() == mode);
    const auto type = vm.selectedType();
    m_typePicker->setCurrentIndex(type ? int(allExpenseTypes().indexOf(*type)) + 1 : 0);

    // Has to come before the page is chosen, so that the host is filled when it shows. After a
    // change signal this has mostly been done already; the constructor's refresh relies on it.
    switchModeIfChanged();
    // Looks at the store's whole list, not the filtered one: a filter that matches nothing keeps
    // the page of the current mode.
    if (vm.store().items().isEmpty())
        m_content->setCurrentWidget(m_emptyState);
    else if (vm.viewMode() == ExpenseViewMode::list)
        m_content->setCurrentWidget(m_list);
    else if (vm.viewMode() == ExpenseViewMode::chart)
        m_content->setCurrentWidget(m_chartHost);
    else
        m_content->setCurrentWidget(m_calendarHost);
}

// Drops the chart or calendar of the mode being left and builds the one for the new mode. The
// comparison with m_lastMode makes further calls in the same mode harmless, so the existing chart
// keeps its own pickers' state.
void ExpenseView::switchModeIfChanged()
{
    ExpenseViewModel& vm = *m_viewModel;
    const int mode = int(vm.viewMode());
    if (mode == m_lastMode)
        return;
    if (m_chart) {
        // Deletion waits for the event loop, since the old chart may itself be handling the same
        // change signal. Hiding it first keeps it from showing beside its successor.
        m_chart->hide();
        m_chart->deleteLater();
        m_chart = nullptr;
    }
    if (m_calendar) {
        m_calendar->hide();
        m_calendar->deleteLater();
        m_calendar = nullptr;
    }
    if (vm.viewMode() == ExpenseViewMode::chart) {
        m_chart = new ExpenseChartView(vm, m_chartHost);
        m_chartHost->layout()->addWidget(m_chart);
    } else if (vm.viewMode() == ExpenseViewMode::calendar) {
        m_calendar = new ExpenseCalendarView(vm, m_calendarHost);
        m_calendarHost->layout()->addWidget(m_calendar);
    }
    m_lastMode = mode;
}

// Makes the strip show one preview per selected image, in the view model's order.
void ExpenseView::rebuildStrip()
{
    const QList<SelectedImage>& images = m_viewModel->selectedImages();
    QList<QUuid> ids;
    for (const SelectedImage& image : images)
        ids.append(image.id);
    // refresh() comes here on each change, even a keystroke; the previews are rebuilt only if an
    // image was added, removed or moved.
    if (ids == m_previewIds)
        return;
    for (ImagePreview* preview : std::as_const(m_previews)) {
        m_stripLayout->removeWidget(preview);
        preview->hide();
        preview->deleteLater();
    }
    m_previews.clear();
    m_previewIds = ids;
    QWidget* page = m_strip->widget();
    for (const SelectedImage& image : images) {
        // The callback keeps the id by value, because the image it came from may be gone from the
        // view model's list by the time of the click.
        const QUuid id = image.id;
        auto* preview = new ImagePreview(image.data, [this, id] {
            if (m_viewModel)
                m_viewModel->removeImage(id);
        }, page);
        // The stretch is the last entry, so count() - 1 is the place just before it: with two
        // previews and the stretch, the third preview goes in at 2.
        m_stripLayout->insertWidget(m_stripLayout->count() - 1, preview, 0, Qt::AlignVCenter);
        m_previews.append(preview);
    }
    m_strip->setVisible(!images.isEmpty());
}

// Opens or closes the editor to match the view model's editing item. An item opens an editor if
// there is none, and no item closes it; an editor that is already open is left as it is.
void ExpenseView::syncEditor()
{
    if (!m_viewModel)
        return;
    const auto item = m_viewModel->editingItem();
    if (!item) {
        if (m_editor) {
            m_editor->hide();
            // Deleted later, as the editor's own action may be what cleared the item.
            m_editor->deleteLater();
            m_editor = nullptr;
        }
        return;
    }
    if (m_editor)
        return;
    m_editor = new EditExpenseItemView(*item, *m_viewModel, this);
    m_editor->show();
}

QFileDialog* ExpenseView::imageDialog() const
{
    return m_dialog;
}

bool ExpenseView::isShowingImageStrip() const
{
    // Relative to this view, so the answer also holds while the window is not shown.
    return m_strip->isVisibleTo(this);
}

bool ExpenseView::isShowingEmptyState() const
{
    return m_content->currentWidget() == m_emptyState;
}

} // namespace tarno::expense
