#include "chat/screens/AttachmentView.h"

#include "chat/screens/ChatImagePreviewView.h"
#include "chat/screens/ChatScreenParts.h"
#include "chat/screens/ChatStyle.h"
#include "chat/screens/ScaledImageView.h"
#include "chat/screens/VideoPlayerView.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"
#include "richtext/ImageFetch.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace tarno::chat {

AttachmentView::AttachmentView(ChatAttachment attachment, QWidget* parent)
    : QWidget(parent), m_attachment(std::move(attachment))
{
    setObjectName(QStringLiteral("attachmentView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    switch (m_attachment.type) {
    case ChatMessageContentType::image:
        buildImage();
        break;
    case ChatMessageContentType::audio:
        layout->addWidget(fileRow(ChatMessageContentType::audio));
        setContent(Content::fileRow);
        break;
    case ChatMessageContentType::video:
        buildVideo();
        break;
    case ChatMessageContentType::text:
    case ChatMessageContentType::mixed:
        setVisible(false);
        break;
    }
}

std::optional<QByteArray> AttachmentView::strictBase64(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    bool clean = decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
    // Latin-1 narrowing would let other characters through as '?'.
    for (const QChar c : text)
        clean = clean && c.unicode() < 128;
    if (!clean)
        return std::nullopt;
    return std::move(decoded.decoded);
}

QString AttachmentView::byteCountText(qint64 bytes)
{
    if (bytes < 1000 * 1000) {
        // Below one kilobyte still counts in kilobytes, as file sizes do.
        const double kb = double(bytes) / 1000.0;
        if (bytes == 0)
            return QStringLiteral("0 KB");
        return QStringLiteral("%1 KB").arg(std::max<qint64>(1, qRound64(kb)));
    }
    const double mb = double(bytes) / (1000.0 * 1000.0);
    return QStringLiteral("%1 MB").arg(QString::number(mb, 'f', 1));
}

QWidget* AttachmentView::box(QWidget* content, int horizontal, int vertical)
{
    QWidget* panel =
        roundedBox(content, withOpacity(secondaryColor(this), 0.1), 8, horizontal, vertical, this);
    panel->setObjectName(QStringLiteral("attachmentBox"));
    panel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return panel;
}

QWidget* AttachmentView::fileRow(ChatMessageContentType kind)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("attachmentFileRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const bool audio = kind == ChatMessageContentType::audio;
    layout->addWidget(symbolLabel(audio ? QStringLiteral("waveform") : QStringLiteral("video.fill"),
                                  secondaryColor(this), 14, row));
    const QString name =
        m_attachment.fileName.value_or(preferences::localized(audio ? u"音频文件" : u"视频文件"));
    auto* nameLabel = plainLabel(name, styleFont(TextStyle::caption), secondaryColor(this), row);
    nameLabel->setObjectName(QStringLiteral("attachmentName"));
    layout->addWidget(nameLabel);
    if (m_attachment.fileSize) {
        auto* size = plainLabel(byteCountText(*m_attachment.fileSize), styleFont(TextStyle::caption2),
                                tertiaryColor(this), row);
        size->setObjectName(QStringLiteral("attachmentSize"));
        layout->addWidget(size);
    }
    return box(row, 12, 8);
}

void AttachmentView::showImage(QWidget* holder, const QImage& image, bool clickable)
{
    auto* view = new ScaledImageView(image, QSize(maximumImageSide, maximumImageSide), 8,
                                     ScaledImageView::Mode::fit, holder);
    view->setObjectName(QStringLiteral("attachmentImage"));
    holder->layout()->addWidget(view);
    if (clickable) {
        view->setCursor(Qt::PointingHandCursor);
        view->installEventFilter(this);
    }
}

void AttachmentView::buildImage()
{
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    layout()->addWidget(box(holder, 8, 8));

    if (m_attachment.base64Data) {
        if (auto bytes = strictBase64(*m_attachment.base64Data)) {
            QImage image;
            if (image.loadFromData(*bytes)) {
                m_inlineImage = image;
                showImage(holder, image, true);
                setContent(Content::inlineImage);
                return;
            }
        }
    }
    if (m_attachment.url) {
        const QUrl url(*m_attachment.url, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty()) {
            if (!richtext::ImageFetch::isFetchable(*m_attachment.url)) {
                holderLayout->addWidget(
                    symbolLabel(QStringLiteral("photo"), secondaryColor(this), 24, holder));
                setContent(Content::imagePlaceholder);
                return;
            }
            auto* spinner = new tarno::BusyIndicator(18, holder);
            holderLayout->addWidget(spinner);
            setContent(Content::loadingImage);
            m_fetch = new richtext::ImageFetch(*m_attachment.url, this);
            connect(m_fetch, &richtext::ImageFetch::finished, this,
                    [this, holder, spinner](const QImage& image) {
                        spinner->hide();
                        spinner->deleteLater();
                        if (image.isNull()) {
                            holder->layout()->addWidget(
                                symbolLabel(QStringLiteral("photo"), secondaryColor(this), 24, holder));
                            setContent(Content::imagePlaceholder);
                        } else {
                            showImage(holder, image, false);
                            setContent(Content::loadedImage);
                        }
                    });
            return;
        }
    }
    auto* placeholder = new QWidget(holder);
    placeholder->setFixedSize(100, 100);
    auto* centre = new QVBoxLayout(placeholder);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(symbolLabel(QStringLiteral("photo"), secondaryColor(this), 32, placeholder), 0,
                      Qt::AlignCenter);
    holderLayout->addWidget(placeholder);
    setContent(Content::imagePlaceholder);
}

void AttachmentView::buildVideo()
{
    if (m_attachment.base64Data) {
        if (auto bytes = strictBase64(*m_attachment.base64Data)) {
            layout()->addWidget(box(new VideoPlayerView(std::nullopt, std::move(*bytes)), 8, 8));
            setContent(Content::videoPlayer);
            return;
        }
    }
    if (m_attachment.url) {
        const QUrl url(*m_attachment.url, QUrl::StrictMode);
        // The player reads web addresses and local files only.
        const QString scheme = url.scheme().toLower();
        const bool playable =
            scheme == u"http" || scheme == u"https" || (scheme == u"file" && url.isLocalFile());
        if (url.isValid() && playable) {
            layout()->addWidget(box(new VideoPlayerView(url, std::nullopt), 8, 8));
            setContent(Content::videoPlayer);
            return;
        }
    }
    layout()->addWidget(box(fileRow(ChatMessageContentType::video), 8, 8));
    setContent(Content::fileRow);
}

void AttachmentView::setContent(Content content)
{
    m_content = content;
    Q_EMIT contentChanged();
}

void AttachmentView::openPreview()
{
    if (m_inlineImage.isNull() || m_preview)
        return;
    m_preview = new ChatImagePreviewView(m_inlineImage, window());
    m_preview->setAttribute(Qt::WA_DeleteOnClose);
    m_preview->open();
}

bool AttachmentView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        openPreview();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarno::chat
