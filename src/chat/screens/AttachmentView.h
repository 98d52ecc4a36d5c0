#pragma once

#include "chat/ChatAttachment.h"
#include "chat/screens/ChatImagePreviewView.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace tarno::richtext {
class ImageFetch;
}

namespace tarno::chat {

// One attachment of a message by its kind: an image (inline data with a
// full-size preview, or loaded from its address), an audio file row, or a
// video player; text and mixed attachments show nothing and take no space.
class AttachmentView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maximumImageSide = 300;

    explicit AttachmentView(ChatAttachment attachment, QWidget* parent = nullptr);

    const ChatAttachment& attachment() const { return m_attachment; }

    // What the view shows, for tests and accessibility.
    enum class Content
    {
        nothing,
        inlineImage,
        loadingImage,
        loadedImage,
        imagePlaceholder,
        fileRow,
        videoPlayer,
    };
    Content content() const { return m_content; }
    // The preview sheet while it is open.
    ChatImagePreviewView* preview() const { return m_preview; }
    void openPreview();

    // Standard Base64 with nothing outside its alphabet.
    static std::optional<QByteArray> strictBase64(const QString& text);
    // "12 KB", "1.2 MB": kilobytes and megabytes only, 1000 bytes to the kB.
    static QString byteCountText(qint64 bytes);

Q_SIGNALS:
    void contentChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildImage();
    void buildVideo();
    QWidget* fileRow(ChatMessageContentType kind);
    QWidget* box(QWidget* content, int horizontal, int vertical);
    void showImage(QWidget* holder, const QImage& image, bool clickable);
    void setContent(Content content);

    ChatAttachment m_attachment;
    Content m_content = Content::nothing;
    QImage m_inlineImage;
    QPointer<ChatImagePreviewView> m_preview;
    QPointer<richtext::ImageFetch> m_fetch;
};

} // namespace tarno::chat
