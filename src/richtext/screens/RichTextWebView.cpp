/*
 * Shows text with formulas as a web page and keeps the widget as tall as that page. The first show
 * starts load(), which builds the HTML and hands it to the base class; when rendering completes,
 * the reported height comes back through the event loop to onHeightChange(), which resizes the
 * widget and tells listeners.
 */
#include "richtext/screens/RichTextWebView.h"

#include "richtext/RichTextPage.h"
#include "richtext/screens/KatexWebPage.h"
#include "richtext/screens/RichTextNativeView.h"
#include "richtext/screens/RichTextStyle.h"

#include <algorithm>
#include <cmath>

namespace tarno::richtext {

RichTextWebView::RichTextWebView(QString text, QList<InlineFormatSegment> segments,
                                 bool isTransparentBackground, QWidget* parent)
    : KatexPageHost(isTransparentBackground, parent), m_text(std::move(text)), m_segments(std::move(segments))
{
    setObjectName(QStringLiteral("richTextWeb"));
    // The text continues its host's: the host's background shows through.
    if (page())
        page()->setBackgroundColor(Qt::transparent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(m_webViewHeight));
}

void RichTextWebView::load()
{
    // Without a page m_loaded stays false, so a later show tries again and the height stays at the
    // minimum.
    if (!page())
        return;
    m_loaded = true;
    const QPointer<RichTextWebView> self(this);
    // Set before loadPage(), so the handler is in place when rendering completes. It holds a
    // QPointer because it may run after the widget is gone; a failed render or a missing height
    // leaves the size as it is.
    m_coordinator.renderCompleteHandler = [self](bool success, std::optional<QString>,
                                                 std::optional<double> height, std::optional<double>) {
        if (!success || !height || !self)
            return;
        const double h = *height;
        QMetaObject::invokeMethod(
            self.data(),
            [self, h] {
                if (self)
                    self->onHeightChange(h);
            },
            Qt::QueuedConnection);
    };
    const QFont font = style::systemFont(RichTextNativeView::fontSize);
    const RichTextPage::Look look{font.family(), RichTextNativeView::fontSize, style::primary(this)};
    loadPage(RichTextPage::buildHTML(m_text, m_segments, isTransparentBackground(), look));
}

void RichTextWebView::onHeightChange(double height)
{
    m_webViewHeight = std::max(height, minimumHeight);
    // Rounded up so the last line is not cut: a report of 41.2 gives 42 pixels, while the signal
    // carries 41.2. A report of 12 becomes 30 in both.
    setFixedHeight(static_cast<int>(std::ceil(m_webViewHeight)));
    Q_EMIT heightChanged(m_webViewHeight);
}

void RichTextWebView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loaded)
        load();
}

} // namespace tarno::richtext
