#include "chat/screens/ChatInputView.h"

#include "chat/AIChatViewModel.h"
#include "chat/screens/AttachmentView.h"
#include "chat/screens/ChatScreenParts.h"
#include "chat/screens/ChatStyle.h"
#include "chat/screens/ChatTextEditor.h"
#include "chat/screens/ScaledImageView.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/MessageLabels.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::chat {
namespace {

constexpr int kSymbolSize = 20;

QToolButton* plainButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(kSymbolSize, kSymbolSize));
    button->setFixedSize(kSymbolSize + 4, kSymbolSize + 4);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

} // namespace

ImageFileChooser defaultImageFileChooser()
{
    return [](QWidget* parent, std::function<void(const QUrl&)> chosen) {
        auto* panel =
            new QFileDialog(parent ? parent->window() : nullptr, AIChatViewModel::filePickerTitle());
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setFileMode(QFileDialog::ExistingFile);
        QStringList patterns;
        for (const QString& extension : AIChatViewModel::imageFileExtensions())
            patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
        panel->setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(u' ')));
        // filesSelected: Qt's own panel does not emit urlsSelected; a native
        // one emits both.
        QObject::connect(panel, &QFileDialog::filesSelected, panel,
                         [chosen = std::move(chosen)](const QStringList& files) {
                             if (!files.isEmpty())
                                 chosen(QUrl::fromLocalFile(files.first()));
                         });
        panel->open();
    };
}

ChatInputView::ChatInputView(AIChatViewModel& viewModel, ImageFileChooser chooseFile, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_chooseFile(std::move(chooseFile))
{
    setObjectName(QStringLiteral("chatInput"));
    if (!m_chooseFile)
        m_chooseFile = defaultImageFileChooser();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* errorPanel = new tarno::RoundedPanel(withOpacity(systemRed(), 0.1), 6, this);
    errorPanel->setObjectName(QStringLiteral("errorLine"));
    auto* errorLayout = new QHBoxLayout(errorPanel);
    errorLayout->setContentsMargins(12, 6, 12, 6);
    m_errorLine = errorPanel;
    QWidget* errorContent = tarno::errorMessageLabel(QString(), errorPanel);
    m_errorText = errorContent->findChild<QLabel*>(QStringLiteral("errorMessageText"));
    errorLayout->addWidget(errorContent);
    layout->addWidget(errorPanel);

    m_strip = new QScrollArea(this);
    m_strip->setObjectName(QStringLiteral("attachmentStrip"));
    m_strip->setFocusPolicy(Qt::NoFocus);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setFixedHeight(68);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(true);
    auto* chips = new QWidget(m_strip);
    m_chips = new QHBoxLayout(chips);
    m_chips->setContentsMargins(4, 2, 4, 2);
    m_chips->setSpacing(8);
    m_chips->addStretch();
    m_strip->setWidget(chips);
    layout->addWidget(m_strip);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* editorPanel = new tarno::RoundedPanel(textBackground(this), 6, this);
    editorPanel->setObjectName(QStringLiteral("editorPanel"));
    editorPanel->setBorder(separatorColor(this), 1);
    editorPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* editorLayout = new QVBoxLayout(editorPanel);
    editorLayout->setContentsMargins(4, 4, 4, 4);
    m_editor = new ChatTextEditor(editorPanel);
    QPalette editorPalette = m_editor->palette();
    editorPalette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(editorPalette);
    m_editor->viewport()->setAutoFillBackground(false);
    editorLayout->addWidget(m_editor);
    row->addWidget(editorPanel, 1);

    m_attach = plainButton(QStringLiteral("attachButton"), this);
    m_voice = plainButton(QStringLiteral("voiceButton"), this);
    m_voice->setIcon(chatSymbolIcon(QStringLiteral("mic.circle.fill"), secondaryColor(this), kSymbolSize));
    m_voice->setToolTip(preferences::localized(u"语音功能暂未支持"));
    m_voice->setEnabled(false);
    m_send = plainButton(QStringLiteral("sendButton"), this);
    m_send->setIcon(chatSymbolIcon(QStringLiteral("arrow.up.circle.fill"), systemBlue(), kSymbolSize));
    m_send->setToolTip(preferences::localized(u"发送"));
    m_sendSpinner = new tarno::BusyIndicator(16, this);
    m_sendSpinner->setObjectName(QStringLiteral("sendingSpinner"));
    m_sendSpinner->setFixedSize(kSymbolSize + 4, kSymbolSize + 4);
    row->addWidget(m_attach, 0, Qt::AlignVCenter);
    row->addWidget(m_voice, 0, Qt::AlignVCenter);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    row->addWidget(m_sendSpinner, 0, Qt::AlignVCenter);
    layout->addLayout(row);

    connect(m_editor, &ChatTextEditor::textEdited, this,
            [this](const QString& text) { m_viewModel.setInputText(text); });
    connect(m_editor, &ChatTextEditor::sendRequested, this, [this] {
        // Not while a turn runs; an empty text still goes, so the view model
        // can say what is missing.
        if (!m_viewModel.isSending())
            send();
    });
    connect(m_send, &QToolButton::clicked, this, &ChatInputView::send);
    connect(m_attach, &QToolButton::clicked, this, [this] { m_viewModel.attachFile(); });
    connect(&m_viewModel, &AIChatViewModel::filePickerRequested, this, [this] {
        m_chooseFile(this, [this, guard = QPointer<ChatInputView>(this)](const QUrl& url) {
            if (guard)
                m_viewModel.addAttachment(url);
        });
    });
    connect(&m_viewModel, &AIChatViewModel::stateChanged, this, &ChatInputView::refresh);
    connect(&m_viewModel, &AIChatViewModel::pendingAttachmentsChanged, this, &ChatInputView::rebuildChips);
    rebuildChips();
    refresh();
}

void ChatInputView::send()
{
    m_viewModel.sendMessage();
}

bool ChatInputView::isSendIndicatorShown() const
{
    return !m_sendSpinner->isHidden();
}

QString ChatInputView::errorText() const
{
    if (m_errorLine->isHidden())
        return {};
    return m_errorText ? m_errorText->text() : QString();
}

QList<QUuid> ChatInputView::chipAttachmentIds() const
{
    return m_chipIds;
}

void ChatInputView::removeChip(const QUuid& attachmentId)
{
    m_viewModel.removePendingAttachment(attachmentId);
}

void ChatInputView::refresh()
{
    m_editor->setTextIfDifferent(m_viewModel.inputText());

    const std::optional<QString> error = m_viewModel.errorMessage();
    if (m_errorText)
        m_errorText->setText(error.value_or(QString()));
    m_errorLine->setVisible(error.has_value());

    const bool sending = m_viewModel.isSending();
    const bool takesAttachments = m_viewModel.supportsAttachments();
    const QColor attachColor = takesAttachments ? secondaryColor(this) : tertiaryColor(this);
    if (attachColor != m_attachColor) {
        m_attachColor = attachColor;
        m_attach->setIcon(chatSymbolIcon(QStringLiteral("paperclip"), attachColor, kSymbolSize));
    }
    m_attach->setToolTip(takesAttachments ? preferences::localized(u"上传图片")
                                          : preferences::localized(u"当前模型不支持附件"));
    m_attach->setEnabled(!sending && takesAttachments);

    const bool nothingToSend =
        m_viewModel.inputText().trimmed().isEmpty() && m_viewModel.pendingAttachments().isEmpty();
    m_send->setVisible(!sending);
    m_sendSpinner->setVisible(sending);
    m_send->setEnabled(!sending && !nothingToSend);
    m_strip->setVisible(!m_viewModel.pendingAttachments().isEmpty());
}

void ChatInputView::rebuildChips()
{
    while (m_chips->count() > 1) {
        QLayoutItem* item = m_chips->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_chipIds.clear();
    int at = 0;
    for (const ChatAttachment& attachment : m_viewModel.pendingAttachments()) {
        if (attachment.type != ChatMessageContentType::image || !attachment.base64Data)
            continue;
        const auto bytes = AttachmentView::strictBase64(*attachment.base64Data);
        QImage image;
        if (!bytes || !image.loadFromData(*bytes))
            continue;
        auto* chip = new QWidget(m_strip->widget());
        chip->setObjectName(QStringLiteral("attachmentChip"));
        chip->setFixedSize(60 + 4, 60 + 4);
        auto* picture = new ScaledImageView(image, QSize(60, 60), 6, ScaledImageView::Mode::fill, chip);
        picture->move(0, 4);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("removeAttachmentButton"));
        remove->setFocusPolicy(Qt::NoFocus);
        remove->setFixedSize(16, 16);
        remove->setIcon(chatSymbolIcon(QStringLiteral("xmark.circle.fill"), Qt::white, 14));
        remove->setIconSize(QSize(14, 14));
        remove->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; "
                                             "background: rgba(0, 0, 0, 0.5); padding: 0; }"));
        remove->move(60 + 4 - 16, 0);
        const QUuid id = attachment.id;
        connect(remove, &QToolButton::clicked, this, [this, id] { removeChip(id); });
        m_chips->insertWidget(at++, chip);
        m_chipIds.append(id);
    }
    refresh();
}

} // namespace tarno::chat
