#include "richtext/screens/RichTextWebView.h"

#include "richtext/CDNManager.h"
#include "richtext/RichTextPage.h"
#include "richtext/screens/KatexWebPage.h"
#include "richtext/screens/LatexWebView.h"
#include "richtext/screens/NonScrollingWebView.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarno::richtext {

RichTextWebView::RichTextWebView(QString text, QList<InlineFormatSegment> segments,
                                 bool isTransparentBackground, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_segments(std::move(segments)),
      m_isTransparentBackground(isTransparentBackground)
{
    setObjectName(QStringLiteral("richTextWeb"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = new NonScrollingWebView(this);
    m_page = new KatexWebPage(m_webView);
    m_webView->setPage(m_page);
    if (m_isTransparentBackground)
        m_page->setBackgroundColor(Qt::transparent);
    layout->addWidget(m_webView);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(m_webViewHeight));
    connectCoordinator(m_page, &m_coordinator, this);
}

RichTextWebView::~RichTextWebView()
{
    m_coordinator.renderCompleteHandler = nullptr;
    if (m_page) {
        m_page->disconnect(this);
        m_page->tearDown();
    }
}

void RichTextWebView::load()
{
    if (!m_page)
        return;
    m_loaded = true;
    const QPointer<RichTextWebView> self(this);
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
    m_page->setHtml(RichTextPage::buildHTML(m_text, m_segments, m_isTransparentBackground),
                    CDNManager::localBaseUrl());
}

void RichTextWebView::onHeightChange(double height)
{
    m_webViewHeight = std::max(height, minimumHeight);
    setFixedHeight(static_cast<int>(std::ceil(m_webViewHeight)));
    Q_EMIT heightChanged(m_webViewHeight);
}

void RichTextWebView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loaded)
        load();
}

KatexWebPage* RichTextWebView::page() const
{
    return m_page.data();
}

} // namespace tarno::richtext
