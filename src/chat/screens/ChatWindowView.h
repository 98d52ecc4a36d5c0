#pragma once

#include "chat/screens/ChatScreenHooks.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::chat {

class AIChatViewModel;
class ChatInputView;
class ChatMessageListView;

// The right side of the chat page while a session is open: the warning bar
// while no provider is set up, the header with the model picker, the
// parameter button and the title, the parameter panel, the messages and the
// input area.
class ChatWindowView final : public QWidget
{
    Q_OBJECT
public:
    ChatWindowView(AIChatViewModel& viewModel, preferences::UserPreferences& preferences, ChatScreenHooks hooks,
                   QWidget* parent = nullptr);

    // No profile at all, or none that could be the default.
    bool isUnconfigured() const;
    bool isShowingParameters() const { return m_showParameters; }
    void setShowParameters(bool show);
    void showSettings();

    QWidget* warningBar() const { return m_warningBar; }
    QPushButton* openSettingsButton() const { return m_openSettings; }
    QComboBox* modelPicker() const { return m_modelPicker; }
    QLabel* noModelsLabel() const { return m_noModels; }
    QToolButton* parameterButton() const { return m_parameterButton; }
    QLabel* titleLabel() const { return m_title; }
    QWidget* parameterPanel() const { return m_parameterPanel; }
    QSlider* temperatureSlider() const { return m_temperature; }
    QLabel* temperatureValue() const { return m_temperatureValue; }
    QSlider* topPSlider() const { return m_topP; }
    QLabel* topPValue() const { return m_topPValue; }
    // Shown, with the two sliders greyed, for a model that takes neither.
    QLabel* samplingNote() const { return m_samplingNote; }
    QLineEdit* topKField() const { return m_topK; }
    QLineEdit* maxTokensField() const { return m_maxTokens; }
    ChatMessageListView* messageList() const { return m_messages; }
    ChatInputView* inputView() const { return m_input; }

private:
    QWidget* makeWarningBar();
    QWidget* makeHeader();
    QWidget* makeParameterPanel();
    void refresh();
    void refreshModels();
    void refreshParameters();
    void refreshMessages();
    void commitInteger(QLineEdit* field, bool topK);

    AIChatViewModel& m_viewModel;
    preferences::UserPreferences& m_preferences;
    ChatScreenHooks m_hooks;
    bool m_showParameters = false;

    QWidget* m_warningBar = nullptr;
    QWidget* m_warningDivider = nullptr;
    QPushButton* m_openSettings = nullptr;
    QWidget* m_pickerBox = nullptr;
    QComboBox* m_modelPicker = nullptr;
    QLabel* m_noModels = nullptr;
    QToolButton* m_parameterButton = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_parameterPanel = nullptr;
    QSlider* m_temperature = nullptr;
    QLabel* m_temperatureValue = nullptr;
    QSlider* m_topP = nullptr;
    QLabel* m_topPValue = nullptr;
    QList<QWidget*> m_samplingColumns;
    QLabel* m_samplingNote = nullptr;
    QLineEdit* m_topK = nullptr;
    QLineEdit* m_maxTokens = nullptr;
    ChatMessageListView* m_messages = nullptr;
    QWidget* m_inputPanel = nullptr;
    ChatInputView* m_input = nullptr;
};

} // namespace tarno::chat
