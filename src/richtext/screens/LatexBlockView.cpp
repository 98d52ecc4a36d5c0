/*
 * Shows a formula block in one of three states: loading, typeset or failed. Showing the widget
 * asks the model whether to start, and the web view then loads its page. The page's report is
 * queued back to this object and passed to the model, whose changed signal triggers refresh().
 * That sets the height and the overlay or, on failure, replaces the web view with an error panel.
 * The model holds the state, so changes belong there and not in the widgets.
 */
#include "richtext/screens/LatexBlockView.h"

#include "platform/screens/BusyIndicator.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "richtext/screens/AutoHeightTextView.h"
#include "richtext/screens/LatexWebView.h"
#include "richtext/screens/RichTextStyle.h"
#include "richtext/screens/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarno::richtext {
namespace {

// Keeps the overlay over the whole web view.
class OverlayFitter final : public QObject
{
public:
    // Owned by the overlay, so the filter goes away together with the widget it positions.
    OverlayFitter(QWidget* overlay, QWidget* host) : QObject(overlay), m_overlay(overlay)
    {
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The overlay is in no layout because it has to lie on top of the web view. It therefore
        // follows the host's size by hand, and is raised so the web view can't cover it.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            m_overlay->setGeometry(static_cast<QWidget*>(watched)->rect());
            m_overlay->raise();
        }
        // Returning false lets the host still handle the event itself.
        return false;
    }

private:
    QWidget* m_overlay;
};

} // namespace

LatexBlockView::LatexBlockView(QString latexCode, bool isTransparentBackground, QWidget* parent)
    : QWidget(parent), m_model(std::move(latexCode)), m_isTransparentBackground(isTransparentBackground)
{
    setObjectName(QStringLiteral("latexBlock"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    m_formula = new RoundedPanel(panelColor(), 8, this);
    auto* formulaLayout = new QVBoxLayout(m_formula);
    formulaLayout->setContentsMargins(0, 0, 0, 0);
    // The callback is stored inside the web view and may run late, so it holds a guarded pointer
    // and not a plain this.
    const QPointer<LatexBlockView> self(this);
    m_webView = new LatexWebView(
        m_model.latexCode(), m_isTransparentBackground, false,
        [self](bool success, std::optional<QString> message, std::optional<double> height,
               std::optional<double>) {
            if (!self)
                return;
            // Queued so that the callback returns before the report is acted on. A failure leads
            // to showError(), which tears down the page and clears the very handler that is still
            // running. The pointer is checked again inside because the view may be destroyed while
            // the call waits.
            QMetaObject::invokeMethod(
                self.data(),
                [self, success, message, height] {
                    if (self)
                        self->handleRenderComplete(success, message, height);
                },
                Qt::QueuedConnection);
        },
        m_formula);
    formulaLayout->addWidget(m_webView);

    auto* overlay = new RoundedPanel(style::withOpacity(panelColor(), 0.8), 8, m_formula);
    overlay->setObjectName(QStringLiteral("latexLoadingOverlay"));
    auto* overlayLayout = new QVBoxLayout(overlay);
    overlayLayout->setSpacing(12);
    overlayLayout->addStretch();
    auto* spinner = new BusyIndicator(26, overlay);
    spinner->setColor(style::withOpacity(textColor(), 0.7));
    overlayLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(preferences::localized(u"正在渲染 LaTeX..."), overlay);
    loadingText->setFont(style::font(style::TextStyle::caption));
    QPalette palette = loadingText->palette();
    palette.setColor(QPalette::WindowText, style::withOpacity(textColor(), 0.7));
    loadingText->setPalette(palette);
    overlayLayout->addWidget(loadingText, 0, Qt::AlignHCenter);
    overlayLayout->addStretch();
    new OverlayFitter(overlay, m_formula);
    m_overlay = overlay;

    layout->addWidget(m_formula);

    // Connected before the first refresh(), which brings the widgets in line with the model's
    // starting state.
    connect(&m_model, &LatexBlockViewModel::changed, this, &LatexBlockView::refresh);
    refresh();
}

LatexBlockView::~LatexBlockView()
{
    // The web view is a child and outlives this destructor body, so its reports are cut here while
    // the model still exists. It is null after an error.
    if (m_webView)
        m_webView->tearDown();
}

QColor LatexBlockView::textColor() const
{
    return m_isTransparentBackground ? style::white() : style::primary(this);
}

QColor LatexBlockView::panelColor() const
{
    // Alpha 26 of 255 is about 10 percent black, a light tint that lets the backdrop show through.
    return m_isTransparentBackground ? QColor(0, 0, 0, 26) : style::textBackground(this);
}

bool LatexBlockView::isLoadingOverlayVisible() const
{
    // Qt counts a widget as visible only if its ancestors are too, so this is false until the
    // block itself is shown, even while the model is loading.
    return m_overlay && m_formula->isVisible() && m_overlay->isVisible();
}

void LatexBlockView::handleRenderComplete(bool success, const std::optional<QString>& message,
                                          std::optional<double> height)
{
    // No widget is touched here; the display follows when the model emits changed.
    m_model.handleRenderComplete(success, message, height);
}

void LatexBlockView::startRenderingIfNeeded()
{
    // Runs on each show, so the model's answer decides whether a load is due. After an error there
    // is no web view left and nothing loads.
    if (m_model.startRenderingIfNeeded() && m_webView)
        m_webView->load();
}

void LatexBlockView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startRenderingIfNeeded();
}

void LatexBlockView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, panelColor());
}

void LatexBlockView::refresh()
{
    // An error takes precedence and returns early, since by then the web view is gone and the
    // formula panel hidden.
    if (m_model.renderError()) {
        showError();
        return;
    }
    // The reported height may be fractional: 120.6 becomes 121 pixels. Fixing it makes the layouts
    // around the web view grow or shrink to match.
    if (m_webView)
        m_webView->setFixedHeight(qRound(m_model.webViewHeight()));
    m_overlay->setVisible(m_model.isLoading());
    if (m_model.isLoading())
        m_overlay->raise();
}

// Switches to the error panel for good: nothing here shows the formula panel again. It may be
// called repeatedly; the panel is built on the first call and later ones only replace the message.
// The model must hold an error, because it is dereferenced without a check.
void LatexBlockView::showError()
{
    if (m_webView) {
        m_webView->tearDown();
        // Deletion waits for the event loop, while the pointer is cleared at once so that no other
        // method uses the dying view.
        m_webView->deleteLater();
        m_webView = nullptr;
    }
    // The loading overlay is a child of this panel and disappears with it.
    m_formula->hide();
    if (!m_errorPanel) {
        m_errorPanel = new QWidget(this);
        m_errorPanel->setObjectName(QStringLiteral("latexErrorPanel"));
        auto* layout = new QVBoxLayout(m_errorPanel);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(8);

        auto colored = [](QWidget* w, const QColor& c) {
            QPalette palette = w->palette();
            palette.setColor(QPalette::WindowText, c);
            palette.setColor(QPalette::Text, c);
            w->setPalette(palette);
        };

        auto* titleRow = new QHBoxLayout();
        auto* icon = new QLabel(m_errorPanel);
        icon->setPixmap(
            symbolIcon(QStringLiteral("exclamationmark.triangle"), style::orange(), 12).pixmap(12, 12));
        titleRow->addWidget(icon);
        auto* title = new QLabel(preferences::localized(u"LaTeX 渲染失败"), m_errorPanel);
        title->setObjectName(QStringLiteral("latexErrorTitle"));
        QFont titleFont = style::font(style::TextStyle::caption);
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        colored(title, style::orange());
        titleRow->addWidget(title);
        titleRow->addStretch();
        layout->addLayout(titleRow);

        m_errorMessage = new QLabel(m_errorPanel);
        m_errorMessage->setObjectName(QStringLiteral("latexErrorMessage"));
        // Plain text, so a message containing angle brackets is displayed literally and not read
        // as markup.
        m_errorMessage->setTextFormat(Qt::PlainText);
        m_errorMessage->setWordWrap(true);
        m_errorMessage->setFont(style::font(style::TextStyle::caption));
        colored(m_errorMessage, style::withOpacity(textColor(), 0.7));
        layout->addWidget(m_errorMessage);

        auto* codeTitle = new QLabel(preferences::localized(u"原始代码"), m_errorPanel);
        QFont codeTitleFont = style::font(style::TextStyle::caption);
        codeTitleFont.setWeight(QFont::Medium);
        codeTitle->setFont(codeTitleFont);
        colored(codeTitle, style::withOpacity(textColor(), 0.8));
        layout->addWidget(codeTitle);

        auto* codePanel = new RoundedPanel(panelColor(), 6, m_errorPanel);
        auto* codeLayout = new QVBoxLayout(codePanel);
        codeLayout->setContentsMargins(8, 8, 8, 8);
        auto* code = new AutoHeightTextView(codePanel);
        code->setObjectName(QStringLiteral("latexErrorCode"));
        code->setFont(style::monospaced(style::TextStyle::caption));
        code->setTextColor(textColor());
        code->setPlainText(m_model.latexCode());
        codeLayout->addWidget(code);
        layout->addWidget(codePanel);

        // The cast holds because the constructor installed a QVBoxLayout. The explicit this-> is
        // needed since a local variable named layout hides the method.
        static_cast<QVBoxLayout*>(this->layout())->addWidget(m_errorPanel);
    }
    m_errorMessage->setText(*m_model.renderError());
    m_errorPanel->show();
}

LatexWebView* LatexBlockView::webView() const
{
    return m_webView.data();
}

} // namespace tarno::richtext
