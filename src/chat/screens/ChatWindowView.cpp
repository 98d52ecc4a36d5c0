/*
 * Lays out the chat pane, with a configuration warning, a header with the model picker, sampling
 * parameters, messages and input, and keeps it in step with the view model and the preferences.
 * User actions call setters on those two objects, and their signals lead back into the refresh
 * methods. refresh() covers the warning, what is enabled, the models and the title;
 * refreshParameters() covers the parameter fields and refreshMessages() the message list. The
 * sliders are silenced while a stored value is put into them, so showing a value does not store it
 * again.
 */
#include "chat/screens/ChatWindowView.h"

#include "platform/screens/FlowLayout.h"
#include "platform/screens/LabelElider.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "chat/AIChatViewModel.h"
#include "chat/ChatManager.h"
#include "chat/screens/ChatInputView.h"
#include "chat/screens/ChatMessageListView.h"
#include "chat/screens/ChatStyle.h"
#include "chat/screens/ChatTextEditor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tarno::chat {
namespace {

// Slider steps: the temperature moves in tenths, Top P in twentieths.
constexpr int kTemperatureSteps = 20;
// Slider positions per unit, not the size of a step: position 7 stands for 7 / 10 = 0.7, and the
// 20 steps reach from 0.0 to 2.0.
constexpr double kTemperatureStep = 10.0;
constexpr int kTopPSteps = 20;
// Position 19 stands for 19 / 20 = 0.95, and the 20 steps reach from 0.0 to 1.0.
constexpr double kTopPStep = 20.0;

// A plain widget does not paint its own background, so the palette colour shows only with
// auto-fill switched on. Returns the same widget, so a constructor call can be wrapped directly.
QWidget* filled(QWidget* widget, const QColor& color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

// Two decimals with a point in every locale: 0.7 becomes "0.70".
QString valueText(double value)
{
    return QString::asprintf("%.2f", value);
}

// Reads the locale's form first because refreshParameters() writes the fields with QLocale: in an
// English locale 4096 is shown as "4,096" and must be readable again. Plain digits are tried next.
// Empty text, letters and numbers too large for an int give nullopt.
std::optional<int> parseInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const int value = QLocale().toInt(trimmed, &ok);
    if (ok)
        return value;
    const int plain = trimmed.toInt(&ok);
    if (ok)
        return plain;
    return std::nullopt;
}

} // namespace

ChatWindowView::ChatWindowView(AIChatViewModel& viewModel, preferences::UserPreferences& preferences,
                               ChatScreenHooks hooks, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_preferences(preferences), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("chatWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_warningBar = makeWarningBar();
    layout->addWidget(m_warningBar);
    m_warningDivider = divider(this);
    layout->addWidget(m_warningDivider);
    layout->addWidget(makeHeader());
    // setShowParameters() and refresh() work on this panel and the header's button, so both must
    // exist before the calls at the end.
    m_parameterPanel = makeParameterPanel();
    layout->addWidget(m_parameterPanel);
    layout->addWidget(divider(this));

    m_messages = new ChatMessageListView(this);
    layout->addWidget(m_messages, 1);
    layout->addWidget(divider(this));

    m_inputPanel = filled(new QWidget(this), controlBackground(this));
    m_inputPanel->setObjectName(QStringLiteral("inputPanel"));
    auto* inputLayout = new QVBoxLayout(m_inputPanel);
    inputLayout->setContentsMargins(16, 12, 16, 12);
    m_input = new ChatInputView(m_viewModel, m_hooks.chooseImageFile, m_inputPanel);
    inputLayout->addWidget(m_input);
    layout->addWidget(m_inputPanel);

    connect(&m_viewModel, &AIChatViewModel::stateChanged, this, &ChatWindowView::refresh);
    // A change of model affects two areas: the message list is given the model's name, and the
    // sliders depend on whether the model takes sampling parameters.
    connect(&m_viewModel, &AIChatViewModel::selectedModelChanged, this, &ChatWindowView::refreshMessages);
    connect(&m_viewModel, &AIChatViewModel::selectedModelChanged, this, &ChatWindowView::refreshParameters);
    connect(&m_viewModel, &AIChatViewModel::currentSessionIdChanged, this, &ChatWindowView::refreshMessages);
    // The title comes from the session, so a change in the session list can change the header.
    connect(&m_viewModel.chatManager(), &ChatManager::sessionsChanged, this, &ChatWindowView::refresh);
    connect(&m_viewModel.chatManager(), &ChatManager::messagesChanged, this, [this](const QUuid& sessionId) {
        // A null id is treated as concerning the session on display too. Changes to another
        // session are skipped, as its messages are not shown.
        const auto current = m_viewModel.currentSessionId();
        if (sessionId.isNull() || (current && *current == sessionId))
            refreshMessages();
    });
    // The handler does not look at which setting changed, so it brings both areas up to date.
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this] {
        refresh();
        refreshParameters();
    });
    // Hides the panel and also gives the parameter button its first icon.
    setShowParameters(false);
    refresh();
    refreshParameters();
    refreshMessages();
}

QWidget* ChatWindowView::makeWarningBar()
{
    auto* bar = filled(new QWidget(this), withOpacity(controlBackground(this), 0.5));
    bar->setObjectName(QStringLiteral("configurationWarning"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), systemOrange(), 14, bar));
    auto* text = plainLabel(
        preferences::localized(u"请先在设置中配置 API Endpoint（API Key 可选，某些本地 API 如 Ollama 不需要）"),
        styleFont(TextStyle::caption), secondaryColor(this), bar);
    text->setObjectName(QStringLiteral("configurationWarningText"));
    // Wrapping lets the long notice grow in height instead of forcing a minimum width on the pane.
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    m_openSettings = new QPushButton(preferences::localized(u"打开设置"), bar);
    m_openSettings->setObjectName(QStringLiteral("openSettingsButton"));
    m_openSettings->setFlat(true);
    m_openSettings->setFocusPolicy(Qt::NoFocus);
    m_openSettings->setFont(styleFont(TextStyle::caption));
    m_openSettings->setCursor(Qt::PointingHandCursor);
    connect(m_openSettings, &QPushButton::clicked, this, &ChatWindowView::showSettings);
    layout->addWidget(m_openSettings);
    return bar;
}

QWidget* ChatWindowView::makeHeader()
{
    auto* header = filled(new QWidget(this), controlBackground(this));
    header->setObjectName(QStringLiteral("chatHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(16, 8, 16, 8);

    m_pickerBox = new QWidget(header);
    // 200 wide where the pane allows, less beside a long title in a narrow one.
    m_pickerBox->setMinimumWidth(140);
    m_pickerBox->setMaximumWidth(200);
    auto* pickerLayout = new QHBoxLayout(m_pickerBox);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(6);
    pickerLayout->addWidget(new QLabel(preferences::localized(u"模型"), m_pickerBox));
    m_modelPicker = new QComboBox(m_pickerBox);
    m_modelPicker->setObjectName(QStringLiteral("modelPicker"));
    m_modelPicker->setFocusPolicy(Qt::NoFocus);
    pickerLayout->addWidget(m_modelPicker, 1);
    // activated comes from a choice by the user and not from setCurrentIndex(), so refreshModels()
    // can move the picker without selecting a model.
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_viewModel.selectModel(m_modelPicker->itemText(index));
    });
    layout->addWidget(m_pickerBox);
    m_noModels =
        plainLabel(preferences::localized(u"无可用模型"), styleFont(TextStyle::caption), secondaryColor(this), header);
    m_noModels->setObjectName(QStringLiteral("noModelsLabel"));
    layout->addWidget(m_noModels);

    m_parameterButton = new QToolButton(header);
    m_parameterButton->setObjectName(QStringLiteral("parameterButton"));
    m_parameterButton->setAutoRaise(true);
    m_parameterButton->setFocusPolicy(Qt::NoFocus);
    m_parameterButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_parameterButton->setText(preferences::localized(u"参数"));
    m_parameterButton->setFont(styleFont(TextStyle::caption));
    m_parameterButton->setIconSize(QSize(9, 9));
    m_parameterButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The style sheet above sets no text colour, so the palette supplies it.
    QPalette palette = m_parameterButton->palette();
    palette.setColor(QPalette::ButtonText, secondaryColor(this));
    m_parameterButton->setPalette(palette);
    connect(m_parameterButton, &QToolButton::clicked, this, [this] { setShowParameters(!m_showParameters); });
    layout->addWidget(m_parameterButton);

    // The title takes the rest of the row, on its right.
    m_title = plainLabel(QString(), styleFont(TextStyle::headline), secondaryColor(this), header);
    m_title->setObjectName(QStringLiteral("sessionTitleLabel"));
    m_title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_title, 1);
    return header;
}

QWidget* ChatWindowView::makeParameterPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("parameterPanel"));
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(divider(panel));
    auto* body = filled(new QWidget(panel), withOpacity(controlBackground(this), 0.5));
    // The four fields side by side where the pane is wide, on two lines in a
    // narrow one, never cut at its edge.
    auto* row = new FlowLayout(24, body);
    row->setContentsMargins(16, 10, 16, 10);
    // Each field gets a holder of its own, so the flow layout moves a caption and its control to
    // the next line as one piece.
    const auto newColumn = [&] {
        auto* holder = new QWidget(body);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        row->addWidget(holder);
        return std::pair{holder, column};
    };

    // The slider and its value label are returned through references to the member pointers, so
    // these are valid once the call is over.
    const auto sliderColumn = [&](const QString& name, int steps, QSlider*& slider, QLabel*& value) {
        auto [holder, column] = newColumn();
        // The slider columns alone are collected here. refreshParameters() greys them for a model
        // without sampling parameters, while the two number fields stay usable.
        m_samplingColumns.append(holder);
        auto* head = new QHBoxLayout;
        head->addWidget(plainLabel(name, styleFont(TextStyle::caption), secondaryColor(this), holder));
        head->addStretch();
        QFont digits = styleFont(TextStyle::caption);
        digits.setStyleHint(QFont::Monospace);
        digits.setFamily(QStringLiteral("monospace"));
        value = plainLabel(QString(), digits, secondaryColor(this), holder);
        // The fixed width and right alignment keep the number in place as it changes, for example
        // from 0.95 to 1.00.
        value->setFixedWidth(40);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        head->addWidget(value);
        column->addLayout(head);
        slider = new QSlider(Qt::Horizontal, holder);
        slider->setFocusPolicy(Qt::NoFocus);
        slider->setRange(0, steps);
        slider->setSingleStep(1);
        // The default page step of 10 would jump half the range on a click beside the handle.
        slider->setPageStep(1);
        slider->setFixedWidth(140);
        column->addWidget(slider);
    };
    sliderColumn(preferences::localized(u"温度"), kTemperatureSteps, m_temperature, m_temperatureValue);
    m_temperature->setObjectName(QStringLiteral("temperatureSlider"));
    sliderColumn(QStringLiteral("Top P"), kTopPSteps, m_topP, m_topPValue);
    m_topP->setObjectName(QStringLiteral("topPSlider"));
    // The divisor is a double, so step 7 gives 0.7; dividing by an integer would cut it to 0.
    connect(m_temperature, &QSlider::valueChanged, this,
            [this](int step) { m_preferences.setChatTemperature(step / kTemperatureStep); });
    connect(m_topP, &QSlider::valueChanged, this,
            [this](int step) { m_preferences.setChatTopP(step / kTopPStep); });

    const auto numberColumn = [&](const QString& name, int width, const QString& placeholder,
                                  QLineEdit*& field) {
        auto [holder, column] = newColumn();
        column->addWidget(plainLabel(name, styleFont(TextStyle::caption), secondaryColor(this), holder));
        field = new QLineEdit(holder);
        field->setFixedWidth(width);
        field->setPlaceholderText(placeholder);
        column->addWidget(field);
    };
    numberColumn(QStringLiteral("Top K"), 70, preferences::localized(u"0=不设置"), m_topK);
    m_topK->setObjectName(QStringLiteral("topKField"));
    numberColumn(QStringLiteral("Max Tokens"), 90, QString(), m_maxTokens);
    m_maxTokens->setObjectName(QStringLiteral("maxTokensField"));
    // editingFinished comes on Return or when the field loses focus, so a half-typed number is not
    // stored.
    connect(m_topK, &QLineEdit::editingFinished, this, [this] { commitInteger(m_topK, true); });
    connect(m_maxTokens, &QLineEdit::editingFinished, this, [this] { commitInteger(m_maxTokens, false); });

    // Its text doubles as the tooltip of the greyed sliders, so the wording is kept in one place.
    m_samplingNote = plainLabel(preferences::localized(u"此模型不接受温度和 Top P"), styleFont(TextStyle::caption),
                                secondaryColor(this), body);
    m_samplingNote->setObjectName(QStringLiteral("samplingUnsupportedNote"));
    row->addWidget(m_samplingNote);
    outer->addWidget(body);
    return panel;
}

// The flag topK chooses the setting that receives the number. Text that does not parse leaves the
// stored value as it was.
void ChatWindowView::commitInteger(QLineEdit* field, bool topK)
{
    const std::optional<int> value = parseInteger(field->text());
    if (value) {
        if (topK)
            m_preferences.setChatTopK(*value);
        else
            m_preferences.setChatMaxTokens(*value);
    }
    // What the field shows is always the stored value.
    refreshParameters();
}

// Profiles alone are not enough: one of them must also be found as the default.
bool ChatWindowView::isUnconfigured() const
{
    return m_preferences.aiServiceProfiles().isEmpty() || !m_preferences.getDefaultProfile().has_value();
}

// The flag, the panel and the arrow are changed together here, so the button's toggle cannot drift
// from what is shown.
void ChatWindowView::setShowParameters(bool show)
{
    m_showParameters = show;
    m_parameterPanel->setVisible(show);
    m_parameterButton->setIcon(chatSymbolIcon(
        show ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), secondaryColor(this), 9));
}

void ChatWindowView::showSettings()
{
    // Calling an empty std::function throws, so without a hook the button does nothing.
    if (m_hooks.showSettings)
        m_hooks.showSettings();
}

void ChatWindowView::refresh()
{
    const bool unconfigured = isUnconfigured();
    m_warningBar->setVisible(unconfigured);
    m_warningDivider->setVisible(unconfigured);
    // Without a configuration the picker, the parameter button and the whole input are disabled,
    // while the messages stay readable.
    m_modelPicker->setEnabled(!unconfigured);
    m_parameterButton->setEnabled(!unconfigured);
    m_inputPanel->setEnabled(!unconfigured);

    refreshModels();
    const std::optional<ChatSession> session = m_viewModel.currentSession();
    // Without a current session the title is hidden, and its text is cleared below.
    m_title->setVisible(session.has_value());
    // A long title is cut to the header's width rather than widening the page.
    setElidedText(m_title, session ? session->title : QString());
}

void ChatWindowView::refreshModels()
{
    const QStringList models = m_viewModel.availableModels();
    m_pickerBox->setVisible(!models.isEmpty());
    m_noModels->setVisible(models.isEmpty());
    QStringList shown;
    for (int i = 0; i < m_modelPicker->count(); ++i)
        shown << m_modelPicker->itemText(i);
    // clear(), addItems() and setCurrentIndex() pass through interim selections, which listeners
    // should not see.
    const QSignalBlocker block(m_modelPicker);
    // refresh() runs on each state change, so the items are rebuilt just when the list differs.
    // Otherwise an open popup would be emptied under the user.
    if (shown != models) {
        m_modelPicker->clear();
        m_modelPicker->addItems(models);
    }
    // indexOf() gives -1 for a selected model that is not in the list, which leaves the picker
    // blank instead of showing a wrong name.
    m_modelPicker->setCurrentIndex(int(models.indexOf(m_viewModel.selectedModel())));
}

void ChatWindowView::refreshParameters()
{
    {
        // Unblocked, setValue() would write the rounded position back: a stored 0.75 goes to
        // position 8 and would become 0.8. The block ends with the braces, so later drags are
        // heard again.
        const QSignalBlocker block(m_temperature);
        m_temperature->setValue(qRound(m_preferences.chatTemperature() * kTemperatureStep));
    }
    {
        const QSignalBlocker block(m_topP);
        // Rounds to the nearest position: 0.93 gives 18.6 and lands on 19, where cutting off the
        // fraction would give 18.
        m_topP->setValue(qRound(m_preferences.chatTopP() * kTopPStep));
    }
    // The labels show the stored values, not the slider positions, so 0.75 reads "0.75" although
    // the handle sits at 8.
    m_temperatureValue->setText(valueText(m_preferences.chatTemperature()));
    m_topPValue->setText(valueText(m_preferences.chatTopP()));
    // Kept in place, greyed, so the panel does not jump between models.
    const bool sampling = m_viewModel.takesSamplingParameters();
    for (QWidget* column : std::as_const(m_samplingColumns)) {
        column->setEnabled(sampling);
        // The tooltip gives the reason while the column is greyed and is cleared once the model
        // accepts the values.
        column->setToolTip(sampling ? QString() : m_samplingNote->text());
    }
    m_samplingNote->setVisible(!sampling);
    // A field with the keyboard focus is left alone, so a refresh set off elsewhere does not
    // overwrite a number being typed.
    if (!m_topK->hasFocus())
        m_topK->setText(QLocale().toString(m_preferences.chatTopK()));
    if (!m_maxTokens->hasFocus())
        m_maxTokens->setText(QLocale().toString(m_preferences.chatMaxTokens()));
}

// Hands over the session's id, its messages and the model together, whatever changed, so the
// signals connected to it need no separate handling.
void ChatWindowView::refreshMessages()
{
    m_messages->setMessages(m_viewModel.currentSessionId(), m_viewModel.currentMessages(),
                            m_viewModel.selectedModel());
}

} // namespace tarno::chat
