/*
 * Builds the AI settings page and keeps it in step with the view model m_vm. buildRoot creates the
 * widgets once and connects them to the view model's setters; its changed signal runs refresh,
 * which writes the current values back into the widgets without triggering those setters.
 * Sub-pages go through push, which hands them to the host's hook if there is one and otherwise
 * stacks them on m_stack above the root page. Panels supplied by hooks are replaced by placeholder
 * labels when their hook is empty.
 */
#include "ai/screens/AIModelSettingsTab.h"

#include "ai/OllamaService.h"
#include "ai/screens/AIScenarioMappingView.h"
#include "ai/screens/AIServiceManagementView.h"
#include "ai/screens/ScreenParts.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tarno::ai {
namespace {

using preferences::localized;

// A grouped section: its title, its content, then its footer.
struct Section
{
    QGroupBox* box;
    QVBoxLayout* content;
    QVBoxLayout* footer;
};

// The box owns both inner layouts through its column, so the returned pointers last as long as the
// box. The caller still has to add the box to a layout of its own.
Section section(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* column = new QVBoxLayout(box);
    auto* content = new QVBoxLayout;
    column->addLayout(content);
    auto* footer = new QVBoxLayout;
    footer->setSpacing(8);
    column->addLayout(footer);
    return {box, content, footer};
}

// A link row: glyph, text, a flexible space and a trailing value.
QPushButton* linkRow(const QString& glyph, const QString& text, QLabel*& value, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(6, 4, 6, 4);
    line->addWidget(new QLabel(glyph + QStringLiteral("  ") + text, button));
    line->addStretch();
    // Starts empty and is handed out through the reference, so that refresh can fill in the count
    // later.
    value = captionLabel(QString(), button);
    line->addWidget(value);
    line->addWidget(new QLabel(QStringLiteral("›"), button));
    // QPushButton computes its size from its own text and icon, not from a layout placed inside
    // it, so the row needs an explicit height.
    button->setMinimumHeight(32);
    return button;
}

QLabel* placeholder(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = captionLabel(text, parent, 12);
    label->setObjectName(name);
    return label;
}

} // namespace

// The one shared set is created on the first call. A tab keeps its own copy of the hooks passed to
// its constructor, so later changes to the shared set do not reach a tab that already exists.
AIModelSettingsHooks& AIModelSettingsTab::sharedHooks()
{
    static AIModelSettingsHooks hooks;
    return hooks;
}

// Uses none of the tab's members: the box hangs on the active window, or stands alone when there
// is none.
void AIModelSettingsTab::presentTestAlert(const AIModelSettingsViewModel::TestAlert& alert)
{
    auto* box = new QMessageBox(alert.success ? QMessageBox::Information : QMessageBox::Warning, alert.title,
                                alert.message, QMessageBox::NoButton, QApplication::activeWindow());
    box->setObjectName(QStringLiteral("optimizationTestAlert"));
    // By default a message box guesses the format, and text containing tags could be shown as rich
    // text; this shows the message literally.
    box->setTextFormat(Qt::PlainText);
    box->addButton(alert.button, QMessageBox::AcceptRole);
    // show returns at once and nobody keeps the pointer, so the box has to delete itself when it
    // closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

// m_vm is built from m_hooks.mistakeCount, so m_hooks has to be declared before m_vm in the class;
// members are initialised in declaration order, not in the order written here.
AIModelSettingsTab::AIModelSettingsTab(preferences::UserPreferences& preferences, OllamaService& service,
                                       AIModelSettingsHooks hooks, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_hooks(std::move(hooks)),
      m_vm(preferences, service, m_hooks.mistakeCount)
{
    setObjectName(QStringLiteral("aiModelSettingsTab"));
    m_vm.setAlertPresenter(&AIModelSettingsTab::presentTestAlert);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    // The root is added first and so has index 0, which popToRoot relies on.
    m_stack->addWidget(buildRoot());
    layout->addWidget(m_stack);
    connect(&m_vm, &AIModelSettingsViewModel::changed, this, &AIModelSettingsTab::refresh);
    // Has to follow buildRoot, because it writes into the widgets created there.
    refresh();
}

QWidget* AIModelSettingsTab::buildRoot()
{
    // Created without a parent; the constructor's addWidget gives it to m_stack.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("aiModelSettingsRoot"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the host widget follow the width of the viewport instead of staying at its size hint.
    scroll->setWidgetResizable(true);
    auto* host = new QWidget(scroll);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);

    // 1. Text correction.
    Section correction = section(localized(u"文本纠错"), host);
    m_fastCorrection = new QCheckBox(localized(u"快速纠错（毫秒级，推荐）"), correction.box);
    m_fastCorrection->setObjectName(QStringLiteral("fastCorrectionSwitch"));
    correction.content->addWidget(m_fastCorrection);
    auto* mistakes = linkRow(QStringLiteral("✓"), localized(u"管理常错词"), m_mistakeCount, correction.box);
    mistakes->setObjectName(QStringLiteral("mistakesLink"));
    correction.content->addWidget(mistakes);
    connect(mistakes, &QPushButton::clicked, this, [this] {
        // The page is made without a parent, since push either places it in a frame or passes it
        // to the host's hook.
        QWidget* page =
            m_hooks.mistakeManagementPage
                ? m_hooks.mistakeManagementPage(nullptr)
                : placeholder(localized(u"常错词管理"), QStringLiteral("mistakePagePlaceholder"), nullptr);
        push(localized(u"常错词管理"), page, QSize(700, 500));
    });
    // Unlike the pushed page, this panel is embedded, so it gets the section's box as its parent.
    correction.content->addWidget(m_hooks.highFrequencyWordPanel
                                      ? m_hooks.highFrequencyWordPanel(correction.box)
                                      : placeholder(localized(u"高频词提取"),
                                                    QStringLiteral("highFrequencyPlaceholder"),
                                                    correction.box));
    auto* line = new QFrame(correction.box);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    correction.content->addWidget(line);
    m_detection = new QCheckBox(localized(u"AI错误检测（智能推理）"), correction.box);
    m_detection->setObjectName(QStringLiteral("detectionSwitch"));
    correction.content->addWidget(m_detection);
    // Groups the model and time-out controls in one widget, so refresh can hide them together
    // while detection is off.
    m_detectionBlock = new QWidget(correction.box);
    auto* detection = new QVBoxLayout(m_detectionBlock);
    detection->setContentsMargins(20, 0, 0, 0);
    detection->setSpacing(8);
    detection->addWidget(
        captionLabel(localized(u"错误检测模型（推荐使用更强的推理模型）"), m_detectionBlock, 12));
    m_detectionModel = new QLineEdit(m_detectionBlock);
    m_detectionModel->setObjectName(QStringLiteral("detectionModelField"));
    m_detectionModel->setPlaceholderText(localized(u"例如：deepseek-r1:1.5b"));
    detection->addWidget(m_detectionModel);
    auto* timeoutLine = new QHBoxLayout;
    timeoutLine->addWidget(captionLabel(localized(u"超时时间"), m_detectionBlock, 12));
    timeoutLine->addStretch();
    m_detectionTimeoutValue = captionLabel(QString(), m_detectionBlock, 12);
    m_detectionTimeoutValue->setObjectName(QStringLiteral("detectionTimeoutValue"));
    timeoutLine->addWidget(m_detectionTimeoutValue);
    detection->addLayout(timeoutLine);
    m_detectionTimeout = new QSlider(Qt::Horizontal, m_detectionBlock);
    m_detectionTimeout->setObjectName(QStringLiteral("detectionTimeoutSlider"));
    m_detectionTimeout->setRange(10, 60); // half seconds: 5 to 30 s in steps of 0.5
    detection->addWidget(m_detectionTimeout);
    correction.content->addWidget(m_detectionBlock);
    correction.footer->addWidget(captionLabel(
        localized(
            u"启用后会自动纠正语音识别中的常见错别字，速度极快（毫秒级），无需等待。常错词和高频词会在AI"
            u"优化时使用，"
            u"提高纠错准确性。AI错误检测使用更强的推理模型来检测识别错误，需要用户确认后添加到常错词。"),
        correction.box));
    column->addWidget(correction.box);

    // 2. Provider profiles.
    Section services = section(localized(u"AI 服务配置"), host);
    auto* manage = linkRow(QStringLiteral("▦"), localized(u"管理 AI 服务"), m_profileCount, services.box);
    manage->setObjectName(QStringLiteral("servicesLink"));
    services.content->addWidget(manage);
    connect(manage, &QPushButton::clicked, this, [this] {
        // A new view is built on each click; with the built-in navigation it is deleted again
        // together with its frame.
        push(localized(u"AI 服务管理"), new AIServiceManagementView(m_preferences), QSize(800, 600));
    });
    services.footer->addWidget(captionLabel(
        localized(u"管理多个 AI 服务配置，支持 OpenAI、DashScope、Ollama、Claude、Vash.IM、Gemini 等协议。"),
        services.box));
    column->addWidget(services.box);

    // 3. Scenario bindings.
    Section mapping = section(localized(u"场景映射"), host);
    auto* scenarios = linkRow(QStringLiteral("⇄"), localized(u"场景配置"), m_bindingCount, mapping.box);
    scenarios->setObjectName(QStringLiteral("scenariosLink"));
    mapping.content->addWidget(scenarios);
    connect(scenarios, &QPushButton::clicked, this, [this] {
        push(localized(u"场景配置"), new AIScenarioMappingView(m_preferences), QSize(800, 600));
    });
    mapping.footer->addWidget(captionLabel(
        localized(u"为不同功能场景（语音优化、会议摘要、Todo、AI 聊天等）配置独立的 AI 服务和模型。"),
        mapping.box));
    column->addWidget(mapping.box);

    // 4. AI optimisation.
    Section optimization = section(localized(u"ai.optimization.section"), host);
    m_optimization = new QCheckBox(localized(u"ai.optimization.enable"), optimization.box);
    m_optimization->setObjectName(QStringLiteral("optimizationSwitch"));
    optimization.content->addWidget(m_optimization);
    // Holds the prompt editor, its hint and the test button, which refresh shows only while
    // optimisation is on.
    m_promptBlock = new QWidget(optimization.box);
    auto* prompt = new QVBoxLayout(m_promptBlock);
    prompt->setContentsMargins(20, 0, 0, 0);
    prompt->setSpacing(8);
    auto* promptHeader = new QHBoxLayout;
    promptHeader->addWidget(captionLabel(localized(u"ai.system.prompt"), m_promptBlock, 12));
    promptHeader->addStretch();
    auto* reset = new QPushButton(localized(u"ai.system.prompt.reset"), m_promptBlock);
    reset->setObjectName(QStringLiteral("resetPromptButton"));
    reset->setFlat(true);
    reset->setToolTip(localized(u"ai.system.prompt.reset.help"));
    promptHeader->addWidget(reset);
    prompt->addLayout(promptHeader);
    m_prompt = new QPlainTextEdit(m_promptBlock);
    m_prompt->setObjectName(QStringLiteral("systemPromptEditor"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    m_prompt->setFont(mono);
    m_prompt->setFixedHeight(200);
    // Alpha runs up to 255 here, so 77 gives a border of about 30 percent opacity.
    m_prompt->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { border: 1px solid rgba(128,128,128,77); border-radius: 6px; padding: 8px; }"));
    prompt->addWidget(m_prompt);
    auto* hint = new QHBoxLayout;
    hint->setSpacing(4);
    auto* info = new QLabel(QStringLiteral("ⓘ"), m_promptBlock);
    info->setStyleSheet(QStringLiteral("color: #0a84ff;"));
    hint->addWidget(info);
    hint->addWidget(captionLabel(localized(u"ai.system.prompt.hint"), m_promptBlock), 1);
    prompt->addLayout(hint);
    auto* test = new QPushButton(QStringLiteral("✧ ") + localized(u"ai.test.optimization"), m_promptBlock);
    test->setObjectName(QStringLiteral("testOptimizationButton"));
    test->setToolTip(localized(u"ai.test.optimization.help"));
    test->setDefault(true);
    auto* testLine = new QHBoxLayout;
    testLine->setContentsMargins(0, 8, 0, 0);
    testLine->addWidget(test);
    testLine->addStretch();
    prompt->addLayout(testLine);
    optimization.content->addWidget(m_promptBlock);
    optimization.footer->addWidget(captionLabel(localized(u"ai.optimization.description"), optimization.box));
    // Kept in a member because refresh hides this second footer text while optimisation is off.
    m_optimizationDetail = captionLabel(localized(u"ai.optimization.description.detail"), optimization.box);
    optimization.footer->addWidget(m_optimizationDetail);
    column->addWidget(optimization.box);

    // 5. Meeting AI.
    Section meeting = section(localized(u"会议 AI 功能"), host);
    m_meetingSummary = new QCheckBox(localized(u"启用会议记录 AI 摘要"), meeting.box);
    m_meetingSummary->setObjectName(QStringLiteral("meetingSummarySwitch"));
    meeting.content->addWidget(m_meetingSummary);
    // Left empty here, as its text comes from the view model and is set by refresh.
    m_meetingFooter = captionLabel(QString(), meeting.box);
    meeting.footer->addWidget(m_meetingFooter);
    column->addWidget(meeting.box);

    // 6. The speech-model file.
    Section model = section(localized(u"模型文件"), host);
    model.content->addWidget(
        m_hooks.modelFileInfoView
            ? m_hooks.modelFileInfoView(model.box)
            : placeholder(localized(u"模型文件状态"), QStringLiteral("modelFileInfoPlaceholder"), model.box));
    model.footer->addWidget(
        captionLabel(localized(u"语音识别模型文件，首次使用需要下载（约 894MB）"), model.box));
    column->addWidget(model.box);
    // Takes up the spare height, so the sections stay at the top of a tall window.
    column->addStretch();
    // QScrollArea expects the widget's layout to be in place before setWidget, which also takes
    // ownership of the host.
    scroll->setWidget(host);

    // toggled also fires when code changes the box, which is why refresh blocks the signals of
    // these check boxes.
    connect(m_fastCorrection, &QCheckBox::toggled, &m_vm, &AIModelSettingsViewModel::setFastCorrection);
    connect(m_detection, &QCheckBox::toggled, &m_vm, &AIModelSettingsViewModel::setAICorrectionDetection);
    // textEdited fires for typing but not for setText, so refresh needs no blocker for this field.
    connect(m_detectionModel, &QLineEdit::textEdited, &m_vm,
            &AIModelSettingsViewModel::setDetectionModelText);
    // Turns half seconds into seconds, so position 25 gives 12.5. The connection comes after
    // setRange on purpose to keep: the range moves the slider from 0 to 10, and a slot connected
    // earlier would store 5 s as if the user had chosen it.
    connect(m_detectionTimeout, &QSlider::valueChanged, this,
            [this](int halves) { m_vm.setDetectionTimeout(halves / 2.0); });
    connect(m_optimization, &QCheckBox::toggled, &m_vm, &AIModelSettingsViewModel::setAIOptimization);
    // textChanged carries no text and does not tell who made the change, so the comparison stores
    // only text that differs from the view model's.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        if (m_prompt->toPlainText() != m_vm.systemPrompt())
            m_vm.setSystemPrompt(m_prompt->toPlainText());
    });
    connect(reset, &QPushButton::clicked, &m_vm, &AIModelSettingsViewModel::resetSystemPrompt);
    connect(test, &QPushButton::clicked, &m_vm, &AIModelSettingsViewModel::runOptimizationTest);
    connect(m_meetingSummary, &QCheckBox::toggled, &m_vm, &AIModelSettingsViewModel::setMeetingSummaryAI);
    return scroll;
}

void AIModelSettingsTab::refresh()
{
    // setChecked and setValue would otherwise call the view model's setters from inside its own
    // change notification. For the slider it also protects the setting: 45 s is shown at the 30 s
    // end, and an unblocked signal would store 30.
    const QSignalBlocker b1(m_fastCorrection), b2(m_detection), b3(m_optimization), b4(m_meetingSummary),
        b5(m_detectionTimeout);
    m_fastCorrection->setChecked(m_vm.fastCorrection());
    m_mistakeCount->setText(m_vm.mistakeCountText());
    m_detection->setChecked(m_vm.aiCorrectionDetection());
    m_detectionBlock->setVisible(m_vm.aiCorrectionDetection());
    // setText moves the cursor to the end and clears the undo history, so it must not run while
    // the user's own typing comes back through changed.
    if (m_detectionModel->text() != m_vm.detectionModelText())
        m_detectionModel->setText(m_vm.detectionModelText());
    m_detectionTimeoutValue->setText(m_vm.detectionTimeoutText());
    // Clamped to the slider's 5 to 30 s, then rounded to the nearest half second: 12.3 s gives
    // 24.6, so position 25. The label above takes its text from the view model, not from this
    // position.
    m_detectionTimeout->setValue(int(std::lround(std::clamp(m_vm.detectionTimeout(), 5.0, 30.0) * 2)));
    m_profileCount->setText(m_vm.profileCountText());
    m_bindingCount->setText(m_vm.bindingCountText());
    m_bindingCount->setStyleSheet(m_vm.hasBindings()
                                      ? QStringLiteral("color: palette(mid); font-size: 11px;")
                                      : QStringLiteral("color: palette(dark); font-size: 11px;"));
    m_optimization->setChecked(m_vm.aiOptimization());
    m_promptBlock->setVisible(m_vm.aiOptimization());
    m_optimizationDetail->setVisible(m_vm.aiOptimization());
    // As with the model field, identical text is left alone, because setPlainText resets the
    // cursor and the undo history.
    if (m_prompt->toPlainText() != m_vm.systemPrompt()) {
        // Keeps the new text from being handled as a user edit.
        const QSignalBlocker block(m_prompt);
        m_prompt->setPlainText(m_vm.systemPrompt());
    }
    m_meetingSummary->setChecked(m_vm.meetingSummaryAI());
    m_meetingFooter->setText(m_vm.meetingFooter());
}

// Returns the page itself in both cases, not the frame that the built-in navigation wraps around
// it.
QWidget* AIModelSettingsTab::push(const QString& title, QWidget* page, QSize minimumSize)
{
    if (m_hooks.push) {
        // The host may call back after this tab has been destroyed; the guarded pointer is null by
        // then and the refresh is skipped.
        QPointer<AIModelSettingsTab> self(this);
        m_hooks.push(title, page, minimumSize, [self] {
            if (self)
                self->refresh();
        });
        return page;
    }
    // Without a hook, the page gets a frame with a back button and a centred title, stacked above
    // the current page.
    auto* frame = new QWidget(m_stack);
    frame->setObjectName(QStringLiteral("pushedPage"));
    frame->setMinimumSize(minimumSize);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    auto* back = new QPushButton(QStringLiteral("‹ ") + localized(u"AI与模型"), frame);
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    bar->addWidget(back);
    bar->addStretch();
    auto* heading = new QLabel(title, frame);
    heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    bar->addWidget(heading);
    bar->addStretch();
    column->addLayout(bar);
    // Makes the frame the owner of the page, so that deleting the frame deletes the page with it.
    page->setParent(frame);
    column->addWidget(page, 1);
    connect(back, &QPushButton::clicked, this, [this, frame] {
        // The index is read before the frame is removed: a frame at index 1 leads back to the root
        // at 0, one at index 2 to the page below it.
        m_stack->setCurrentIndex(m_stack->indexOf(frame) - 1);
        m_stack->removeWidget(frame);
        // Deletion has to wait for the event loop, because this runs inside the clicked signal of
        // a button that the frame owns.
        frame->deleteLater();
        // The counts on the root may have changed while the sub-page was open.
        refresh();
    });
    m_stack->addWidget(frame);
    m_stack->setCurrentWidget(frame);
    return page;
}

void AIModelSettingsTab::popToRoot()
{
    // Takes pages off from the top until only the root at index 0 is left. Pages shown through
    // m_hooks.push are not in this stack and stay open.
    while (m_stack->count() > 1) {
        QWidget* top = m_stack->widget(m_stack->count() - 1);
        m_stack->removeWidget(top);
        // removeWidget does not delete the page, and deferring the deletion allows a call from one
        // of that page's own handlers.
        top->deleteLater();
    }
    m_stack->setCurrentIndex(0);
    refresh();
}

// For a page stacked by push this is the surrounding frame, not the page push returned. With a
// push hook set, it stays the root.
QWidget* AIModelSettingsTab::currentPage() const
{
    return m_stack->currentWidget();
}

} // namespace tarno::ai
