#pragma once

#include "platform/screens/BusyIndicator.h"
#include "platform/screens/RoundedPanel.h"

#include <QColor>
#include <QUrl>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace tarno::chat {

class AIChatViewModel;
class ChatTextEditor;

// Asks the user for an image file; `chosen` runs with the file, or not at
// all when the user cancels.
using ImageFileChooser = std::function<void(QWidget* parent, std::function<void(const QUrl&)> chosen)>;
// The program's chooser: a file dialog for JPEG, PNG, GIF and WebP images.
ImageFileChooser defaultImageFileChooser();

// The foot of the chat window: the error line, the images waiting to be
// sent, and the editor with the attach, voice and send buttons. All state is
// the view model's.
class ChatInputView final : public QWidget
{
    Q_OBJECT
public:
    ChatInputView(AIChatViewModel& viewModel, ImageFileChooser chooseFile, QWidget* parent = nullptr);

    ChatTextEditor* editor() const { return m_editor; }
    QToolButton* attachButton() const { return m_attach; }
    QToolButton* voiceButton() const { return m_voice; }
    QToolButton* sendButton() const { return m_send; }
    bool isSendIndicatorShown() const;
    QWidget* errorLine() const { return m_errorLine; }
    QString errorText() const;
    QScrollArea* attachmentStrip() const { return m_strip; }
    // The ids of the attachments that got a chip, in order.
    QList<QUuid> chipAttachmentIds() const;
    // Removes the chip's attachment from the view model's pending list.
    void removeChip(const QUuid& attachmentId);

private:
    void refresh();
    void rebuildChips();
    void send();

    AIChatViewModel& m_viewModel;
    ImageFileChooser m_chooseFile;
    QWidget* m_errorLine = nullptr;
    QLabel* m_errorText = nullptr;
    QScrollArea* m_strip = nullptr;
    QHBoxLayout* m_chips = nullptr;
    QList<QUuid> m_chipIds;
    ChatTextEditor* m_editor = nullptr;
    QToolButton* m_attach = nullptr;
    // The colour the attach symbol was last drawn in; refresh runs at every keystroke.
    QColor m_attachColor;
    QToolButton* m_voice = nullptr;
    QToolButton* m_send = nullptr;
    tarno::BusyIndicator* m_sendSpinner = nullptr;
};

} // namespace tarno::chat
