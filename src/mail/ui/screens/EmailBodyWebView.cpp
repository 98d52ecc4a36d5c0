/*
 * Displays a mail body either as HTML in a web view or as plain text, and makes the widget as high
 * as the content within fixed limits. For HTML, setContent() queues a page load; its success
 * starts measure(), whose script result passes through m_coordinator to a handler that queues
 * applyHeight(). The content key and m_loaded keep this chain in step: the key drops loads that
 * have been overtaken, and m_loaded blocks measuring while no finished document is there.
 */
#include "mail/ui/screens/EmailBodyWebView.h"

#include "mail/ui/MailBodyPage.h"
#include "mail/ui/screens/MailBodyWebPage.h"
#include "richtext/screens/AutoHeightTextBrowser.h"
#include "richtext/screens/NonScrollingWebView.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include <malloc.h>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

// The engine frees a body's page, its layers and its frames (tens of MiB
// for a long mail) a little after the view goes, in blocks the allocator
// keeps for itself: hand them back to the system once the bodies settle.
void releaseFreedMemorySoon()
{
    // One timer serves all bodies, and each call restarts it, so closing several in a row leads to
    // a single trim one second after the last. It belongs to the application, and the QPointer
    // notices when it has been deleted with it.
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(1000);
        QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
    }
    timer->start();
}

} // namespace

EmailBodyWebView::EmailBodyWebView(const QString& htmlBody, const std::optional<QString>& textBody, bool showImages,
                                   QWidget* parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // A narrower view re-wraps the text: measure again once the width settles.
    m_remeasure.setSingleShot(true);
    m_remeasure.setInterval(50);
    connect(&m_remeasure, &QTimer::timeout, this, &EmailBodyWebView::measure);

    // Comes last because it adds the body's view to the layout created above.
    setContent(htmlBody, textBody, showImages);
}

EmailBodyWebView::~EmailBodyWebView()
{
    m_coordinator.reset();
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
    // The child views are still alive at this point, since QWidget deletes them after this body;
    // the timer's delay leaves time for that.
    releaseFreedMemorySoon();
}

// HTML wins whenever it is not empty, and text is used only without it. The web view has to be
// created before updateWebView(), because the queued load gives up if there is no page.
void EmailBodyWebView::setContent(const QString& htmlBody, const std::optional<QString>& textBody, bool showImages)
{
    m_htmlBody = htmlBody;
    m_textBody = textBody;
    m_showImages = showImages;
    if (!m_htmlBody.isEmpty()) {
        showWebView();
        updateWebView();
    } else if (m_textBody && !m_textBody->isEmpty()) {
        showText(*m_textBody);
    } else {
        clearContent();
    }
}

void EmailBodyWebView::clearContent()
{
    // The pointers are not set to null by hand, so the null checks elsewhere rely on members that
    // clear themselves when their object is deleted.
    if (m_webView) {
        m_coordinator.reset();
        m_loaded = false;
        delete m_webView; // the page goes with it
    }
    if (m_textView)
        delete m_textView;
    // showWebView() and applyHeight() fix the height, which sets both minimum and maximum; both
    // must be lifted or the old mail's height would remain.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
}

void EmailBodyWebView::showText(const QString& text)
{
    if (m_webView) {
        m_coordinator.reset();
        m_loaded = false;
        delete m_webView;
    }
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (!m_textView) {
        m_textView = new richtext::AutoHeightTextBrowser(this);
        m_textView->setObjectName(u"mailTextBody"_s);
        m_textView->setAccessibleName(u"邮件正文"_s);
        m_textView->setPadding(20);
        m_textView->setTextColor(QColor::fromRgb(29, 29, 31));
        QFont font = m_textView->font();
        font.setPointSizeF(16);
        m_textView->setFont(font);
        m_layout->addWidget(m_textView);
    }
    // Unchanged text keeps its document, and with it the line spacing merged below.
    if (m_textView->toPlainText() == text)
        return;
    m_textView->setPlainText(text);
    // 6 pt between lines, in pixels of this screen.
    QTextBlockFormat spacing;
    // At 96 dpi this gives 6 * 96 / 72 = 8 px. It must follow setPlainText(), which replaces the
    // blocks that carry the format.
    spacing.setLineHeight(std::round(6.0 * logicalDpiY() / 72.0), QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(m_textView->document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(spacing);
}

void EmailBodyWebView::showWebView()
{
    if (m_textView)
        delete m_textView;
    if (m_webView)
        return;
    m_webView = new richtext::NonScrollingWebView(this);
    m_webView->setObjectName(u"mailHtmlBody"_s);
    m_webView->setAccessibleName(u"邮件正文"_s);
    m_webView->setWheelScrollsPage([this](const QWheelEvent& event) { return pageCanScroll(event.angleDelta().y()); });
    // Starts from the last applied height until the new document has been measured.
    m_webView->setFixedHeight(m_webViewHeight);
    setFixedHeight(m_webViewHeight);
    m_layout->addWidget(m_webView);
    attachNewPage();
}

void EmailBodyWebView::attachNewPage()
{
    MailBodyWebPage* old = m_page;
    m_page = new MailBodyWebPage(m_webView);
    m_webView->setPage(m_page);
    delete old;

    // These connections belong to one page and end with it, so they are made here for each page
    // rather than once for the view.
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (!m_page || info.url() != m_page->bodyUrl())
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            m_loaded = true;
            measure();
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            m_coordinator.didFailNavigation(info.errorString());
            break;
        default:
            // A refused navigation stops with "aborted": not a failure.
            break;
        }
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                // Without a renderer there is nothing to measure; a resize is ignored until
                // another load succeeds.
                m_loaded = false;
                m_coordinator.webContentProcessDidTerminate();
            });
}

void EmailBodyWebView::updateWebView()
{
    // The key covers the HTML and the image setting, so a repeated call with the same values
    // neither reloads nor flickers, while switching images on or off loads again.
    const QString key = mailBodyContentKey(m_htmlBody, m_showImages);
    if (m_coordinator.lastContentHash == key)
        return;
    m_coordinator.lastContentHash = key;
    m_coordinator.renderCompleteHandler = [this](bool success, std::optional<QString>, std::optional<double> height,
                                                 std::optional<double>) {
        if (!success || !height)
            return;
        const double value = *height;
        // Queued so that the resize happens from the event loop and not inside the callback that
        // delivered the measurement.
        QMetaObject::invokeMethod(this, [this, value] { applyHeight(value); }, Qt::QueuedConnection);
    };
    m_loaded = false;
    ++m_loadCount;
    const QString page = buildMailBodyPage(m_htmlBody, m_showImages);
    const bool showImages = m_showImages;
    // The page is built and loaded after this update returns.
    QMetaObject::invokeMethod(
        this,
        [this, page, showImages, key] {
            // If body A is followed by body B before the event loop runs, A's queued call finds
            // B's key and returns, leaving the load to B. The page may also be gone by then if
            // plain text took over.
            if (!m_page || m_coordinator.lastContentHash != key)
                return;
            // A document shown while the image setting changes fetches its
            // images at once, besides those of the page that replaces it.
            if (m_page->hasBody() && m_page->imagesAllowed() != showImages)
                attachNewPage();
            m_page->loadBody(page, showImages);
        },
        Qt::QueuedConnection);
}

void EmailBodyWebView::measure()
{
    if (!m_page || !m_loaded)
        return;
    // Remembered so that resizeEvent() can tell a new width from a mere change of height.
    m_measuredWidth = width();
    QPointer<EmailBodyWebView> self(this);
    // The result arrives later, possibly after this widget has been destroyed, hence the guarded
    // pointer. The script runs in a world separate from the page's own scripts.
    m_page->runJavaScript(mailBodyMeasurementScript(), QWebEngineScript::ApplicationWorld,
                          [self](const QVariant& result) {
                              if (!self)
                                  return;
                              // The engine takes a new width some frames after the widget: a page
                              // still laid out at the old one is measured again shortly.
                              const QVariant laidOut = result.toMap().value(u"viewportWidth"_s);
                              // With the widget at 600 and the page still laid out at 800, the
                              // result is discarded and measured again after 100 ms. A difference
                              // of 1 px is tolerated as rounding. Once the retries are used up,
                              // the result is accepted as it is, so a page that never matches
                              // still gets a height.
                              if (laidOut.isValid() && std::abs(laidOut.toInt() - self->width()) > 1
                                  && self->m_staleMeasures < maximumStaleMeasures) {
                                  ++self->m_staleMeasures;
                                  QTimer::singleShot(100, self, &EmailBodyWebView::measure);
                                  return;
                              }
                              self->m_staleMeasures = 0;
                              self->m_coordinator.didReceiveScriptMessage(u"renderComplete"_s, result);
                          });
}

void EmailBodyWebView::applyHeight(double height)
{
    // A queued height can arrive after the web view was replaced by text. Infinity and NaN are
    // turned away because converting them to int is undefined.
    if (!m_webView || !std::isfinite(height))
        return;
    // Rounds up so the last line is not cut: 500.2 becomes 501, if that lies within the limits.
    const int applied = std::clamp(int(std::ceil(std::max(height, double(minimumHeight)))), minimumHeight,
                                   maximumHeight);
    if (applied != m_webViewHeight) {
        m_webViewHeight = applied;
        m_webView->setFixedHeight(applied);
        setFixedHeight(applied);
    } else {
        // The engine's frame of a page that keeps the view's height is not
        // drawn until something repaints the view, as a new height does.
        m_webView->update();
    }
    // Emitted even when the height stayed the same, so listeners hear of each applied measurement.
    Q_EMIT heightApplied(applied);
}

// Below the maximum height the view is sized to its content, so the wheel is not for the page. At
// the maximum, a negative delta scrolls down until the end, with 1 px of slack for rounding. With
// a view of 4000 and contents of 5000, that is possible while the top is below 999.
bool EmailBodyWebView::pageCanScroll(int deltaY) const
{
    if (!m_page || m_webViewHeight < maximumHeight || deltaY == 0)
        return false;
    const double top = m_page->scrollPosition().y();
    const double contents = m_page->contentsSize().height();
    if (deltaY < 0)
        return top + m_webViewHeight < contents - 1;
    return top > 0;
}

void EmailBodyWebView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // applyHeight() also ends up here through its resize; comparing widths keeps it from starting
    // another measurement in a loop. While the window is being dragged, each new width restarts
    // the timer, so the script runs only after a pause.
    if (m_loaded && event->size().width() != m_measuredWidth)
        m_remeasure.start();
}

} // namespace tarno::mail
