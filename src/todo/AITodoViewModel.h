#pragma once

#include "todo/AITodoGroup.h"
#include "todo/AITodoItem.h"
#include "todo/AITodoOperation.h"
#include "todo/TodoViewMode.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tarno::preferences {
class UserPreferences;
}
namespace tarno::voice {
class FieldDictation;
class VoiceInputService;
} // namespace tarno::voice
namespace tarno::speech {
class SpeechRecognizer;
}

namespace tarno::todo {

class AITodoAIService;
class AITodoStore;

// The to-do screen's state and actions over the shared store. A request
// still running when the view model goes completes against the store (the
// store is its callbacks' context); a view model destroyed while recording
// cancels the recording. GUI thread.
class AITodoViewModel final : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        AITodoStore* store = nullptr;
        // Must outlive every request it starts (the program's own instance).
        AITodoAIService* aiService = nullptr;
        preferences::UserPreferences* preferences = nullptr;
        // Optional: no dictation without them.
        voice::VoiceInputService* voice = nullptr;
        speech::SpeechRecognizer* recognizer = nullptr;
    };

    // Over the program's shared instances.
    explicit AITodoViewModel(QObject* parent = nullptr);
    explicit AITodoViewModel(Services services, QObject* parent = nullptr);
    ~AITodoViewModel() override;

    static Services sharedServices();

    AITodoStore& store() const { return *m_services.store; }

    const QString& inputText() const { return m_inputText; }
    void setInputText(const QString& text);
    bool isRecording() const { return m_isRecording; }
    bool isProcessingAI() const { return m_isProcessingAI; }
    const std::optional<QString>& aiErrorMessage() const { return m_aiErrorMessage; }
    const std::optional<QString>& aiSuccessMessage() const { return m_aiSuccessMessage; }
    void setAiErrorMessage(const std::optional<QString>& message);
    void setAiSuccessMessage(const std::optional<QString>& message);
    TodoViewMode viewMode() const { return m_viewMode; }
    void setViewMode(TodoViewMode mode);
    bool showCompletedTodos() const { return m_showCompletedTodos; }
    void setShowCompletedTodos(bool show);

    QList<AITodoItem> filteredTodos() const;
    QList<AITodoItem> todosForPriority(AITodoPriority priority) const;
    void toggleTodoCompletion(const AITodoItem& item);
    void updateTodoPriority(const AITodoItem& item, AITodoPriority priority);
    // The board's items; orphans of a default board are shown there and
    // moved into it by one store change queued after this query.
    QList<AITodoItem> todosForGroup(const AITodoGroup& group);
    void resetGroupsToDefault(AITodoPriority priority);

    void startVoiceInput();
    void finishVoiceInput();
    // No text: the trimmed input field.
    void processWithAI(const std::optional<QString>& text = std::nullopt);
    // Applies in order; returns how many changed the store.
    int applyOperations(const QList<AITodoOperation>& operations);

    // The same over a store, for work that outlives its view model.
    static int applyOperations(AITodoStore& store, const QList<AITodoOperation>& operations);
    static void updateTodoPriority(AITodoStore& store, const AITodoItem& item, AITodoPriority priority);
    // "2025-01-16T09:00:00+08:00" or "…Z"; nothing else.
    static std::optional<QDateTime> parseDueDate(const QString& text);

Q_SIGNALS:
    // Any published state or a store list changed.
    void changed();
    void inputTextChanged();
    void isRecordingChanged();
    void isProcessingAIChanged();
    void messagesChanged();
    void viewModeChanged();
    void showCompletedTodosChanged();

private:
    // Whether filteredTodos() keeps the item; the per-priority and per-board
    // queries filter the store's list with it rather than copying it whole first.
    bool isShown(const AITodoItem& item) const
    {
        return m_showCompletedTodos || item.status != AITodoStatus::completed;
    }
    void setIsRecording(bool recording);
    void setIsProcessingAI(bool processing);
    void onRecordingStarted();
    void showSuccess(const QString& message);

    Services m_services;
    QString m_inputText;
    bool m_isRecording = false;
    voice::FieldDictation* m_dictation = nullptr;
    bool m_isProcessingAI = false;
    std::optional<QString> m_aiErrorMessage;
    std::optional<QString> m_aiSuccessMessage;
    TodoViewMode m_viewMode = TodoViewMode::quadrant;
    bool m_showCompletedTodos = false;
};

} // namespace tarno::todo
