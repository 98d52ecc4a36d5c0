/*
 * Fetches an image by its address and shows it, a spinner or a failure text in the same place.
 * Each show that does not come from the window system starts a fetch; its result updates m_image
 * and m_isLoading, and updateContent picks the visible widget from these two. The canvas reads
 * m_image by reference, so it has to be told to measure and paint again after a change.
 * loadingFinished is emitted after success and failure alike.
 */
#include "richtext/screens/ImagePreviewView.h"

#include "platform/screens/BusyIndicator.h"
#include "richtext/screens/RichTextStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tarno::richtext {
namespace {

// The image scaled to fit the width offered and the 400-pixel limit,
// keeping its aspect ratio.
class ImageCanvas final : public QWidget
{
public:
    explicit ImageCanvas(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize fitted(int width) const
    {
        if (m_image.isNull())
            return {};
        const int side = std::min(ImagePreviewView::maximumSide, std::max(1, width));
        // The box is at most 400 by 400 and the image fills it as far as its shape allows. Offered
        // 600, an 800x400 image becomes 400x200; offered 300, a 200x1000 one becomes 80x400. Small
        // images are enlarged too: 50x50 offered 300 becomes 300x300.
        return m_image.size().scaled(side, ImagePreviewView::maximumSide, Qt::KeepAspectRatio);
    }

    QRect imageRect() const
    {
        const QSize size = fitted(width());
        // Centred across, at the top: in a canvas 600 wide, an image 400 wide starts at x = 100.
        return size.isEmpty() ? QRect() : QRect(QPoint((width() - size.width()) / 2, 0), size);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return fitted(width).height(); }
    QSize sizeHint() const override { return fitted(ImagePreviewView::maximumSide); }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRect target = imageRect();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(target), 8, 8);
        p.setClipPath(clip);
        p.drawImage(target, m_image);
    }

private:
    // Refers to the owning view's member, so a newly fetched image is seen here without being
    // handed over.
    const QImage& m_image;
};

} // namespace

ImagePreviewView::ImagePreviewView(QString url, QString altText, bool isTransparentBackground,
                                   QWidget* parent, ImageFetchLimits limits)
    : QWidget(parent), m_url(std::move(url)), m_altText(std::move(altText)), m_limits(limits)
{
    Q_UNUSED(isTransparentBackground)
    setObjectName(QStringLiteral("imagePreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_canvas = new ImageCanvas(m_image, this);
    layout->addWidget(m_canvas);
    m_spinner = new BusyIndicator(24, this);
    m_spinner->setFixedSize(100, 100);
    layout->addWidget(m_spinner, 0, Qt::AlignLeft | Qt::AlignTop);
    m_failure = new QLabel(failureText(), this);
    m_failure->setObjectName(QStringLiteral("imageFailure"));
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(8, 8, 8, 8);
    m_failure->setFont(style::font(style::TextStyle::body));
    QPalette p = m_failure->palette();
    p.setColor(QPalette::WindowText, style::secondary(this));
    m_failure->setPalette(p);
    layout->addWidget(m_failure);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateContent();
}

QString ImagePreviewView::failureText() const
{
    return m_altText.isEmpty() ? QStringLiteral("图片加载失败") : m_altText;
}

void ImagePreviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show, such as restoring a minimised window, does not load the image again.
    if (!event->spontaneous())
        startFetch();
}

void ImagePreviewView::startFetch()
{
    // An address that cannot be fetched ends as a failed load at once, so listeners still get
    // their signal.
    if (!ImageFetch::isFetchable(m_url)) {
        m_isLoading = false;
        updateContent();
        Q_EMIT loadingFinished();
        return;
    }
    // Deleting an earlier fetch also drops its connection, so its result cannot arrive after this
    // one's.
    delete m_fetch;
    m_fetch = new ImageFetch(m_url, this, m_limits);
    connect(m_fetch, &ImageFetch::finished, this, [this](const QImage& image) {
        // The fetch is still emitting this signal, so it must not be deleted until control is back
        // in the event loop.
        m_fetch->deleteLater();
        // A failed fetch keeps an image already shown.
        if (!image.isNull())
            m_image = image;
        m_isLoading = false;
        updateContent();
        Q_EMIT loadingFinished();
    });
}

void ImagePreviewView::updateContent()
{
    // Exactly one of the three widgets is visible, and an image wins over both others: during a
    // repeated fetch the old picture stays and no spinner appears.
    const bool hasImage = !m_image.isNull();
    m_canvas->setVisible(hasImage);
    m_spinner->setVisible(!hasImage && m_isLoading);
    m_failure->setVisible(!hasImage && !m_isLoading);
    // The canvas may be visible already when its image changes, so its new height and its repaint
    // are requested explicitly.
    m_canvas->updateGeometry();
    m_canvas->update();
}

QRect ImagePreviewView::imageRect() const
{
    const QRect inCanvas = static_cast<const ImageCanvas*>(m_canvas)->imageRect();
    // Moved from the canvas's coordinates into this view's; without an image the rectangle stays
    // null.
    return inCanvas.isNull() ? QRect() : inCanvas.translated(m_canvas->pos());
}

} // namespace tarno::richtext
