/*
 * Draws a code block as a bordered, rounded panel with an optional header naming the language
 * above the code. The constructor builds everything; afterwards only the copy button changes.
 * copyCode() sets a flag, has updateCopyButton() redraw the button from it, and starts a timer
 * that undoes both. The code can also be copied from the text view's menu, which works without a
 * header.
 */
#include "richtext/screens/MarkdownCodeBlockView.h"

#include "platform/TimeScale.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "richtext/screens/AutoHeightTextView.h"
#include "richtext/screens/RichTextStyle.h"
#include "richtext/screens/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::richtext {

// Lowercases everything, then raises the first letter of each run of letters and digits.
// "objective-c" becomes "Objective-C" because the hyphen starts a new word, "HTML" becomes "Html",
// and "python3" becomes "Python3" since a digit continues the word.
QString MarkdownCodeBlockView::capitalizedLanguage(const QString& language)
{
    QString out = language.toLower();
    bool wordStart = true;
    for (QChar& c : out) {
        if (c.isLetterOrNumber()) {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return out;
}

MarkdownCodeBlockView::MarkdownCodeBlockView(QString code, std::optional<QString> language,
                                             bool isTransparentBackground, QColor elementBackground,
                                             QColor secondaryTextColor, QColor codeTextColor, QWidget* parent)
    : QWidget(parent), m_code(std::move(code)), m_language(std::move(language)),
      m_elementBackground(std::move(elementBackground)), m_secondaryTextColor(std::move(secondaryTextColor))
{
    setObjectName(QStringLiteral("codeBlock"));
    auto* layout = new QVBoxLayout(this);
    // The one-pixel margin keeps the children off the border that paintEvent() draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(4);

    // Without a header, m_copyButton stays null, and code that uses it has to allow for that.
    if (m_language && !m_language->isEmpty() && !isTransparentBackground) {
        m_header = new RoundedPanel(style::blue(0.1), 0, this);
        m_header->setObjectName(QStringLiteral("codeHeader"));
        auto* band = new QHBoxLayout(m_header);
        band->setContentsMargins(12, 6, 12, 6);
        auto* icon = new QLabel(m_header);
        icon->setPixmap(
            symbolIcon(QStringLiteral("chevron.left.forwardslash.chevron.right"), style::blue(), 12)
                .pixmap(12, 12));
        band->addWidget(icon);
        auto* name = new QLabel(capitalizedLanguage(*m_language), m_header);
        name->setObjectName(QStringLiteral("codeLanguage"));
        name->setTextFormat(Qt::PlainText);
        QFont nameFont = style::font(style::TextStyle::caption);
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        QPalette p = name->palette();
        p.setColor(QPalette::WindowText, style::blue());
        name->setPalette(p);
        band->addWidget(name);
        band->addStretch();
        m_copyButton = new QToolButton(m_header);
        m_copyButton->setObjectName(QStringLiteral("copyCode"));
        m_copyButton->setAutoRaise(true);
        m_copyButton->setFixedSize(20, 20);
        m_copyButton->setIconSize(QSize(12, 12));
        m_copyButton->setFocusPolicy(Qt::NoFocus);
        connect(m_copyButton, &QToolButton::clicked, this, &MarkdownCodeBlockView::copyCode);
        band->addWidget(m_copyButton);
        layout->addWidget(m_header);
        updateCopyButton();
    }

    // The corners depend on whether a language was given, not on the header being shown: 0 with
    // one, 8 without.
    m_codeArea = new RoundedPanel(m_elementBackground, m_language ? 0 : 8, this);
    auto* areaLayout = new QVBoxLayout(m_codeArea);
    areaLayout->setContentsMargins(10, 10, 10, 10);
    m_codeView = new AutoHeightTextView(m_codeArea);
    m_codeView->setFont(style::monospaced(style::TextStyle::body));
    m_codeView->setTextColor(codeTextColor);
    m_codeView->setBreakAnywhere(true);
    m_codeView->setPlainText(m_code);
    m_codeView->setMenuItems({copyMenuItem(m_code)});
    areaLayout->addWidget(m_codeView);
    layout->addWidget(m_codeArea);
}

double MarkdownCodeBlockView::codeCornerRadius() const
{
    return m_codeArea->radius();
}

void MarkdownCodeBlockView::copyCode()
{
    copyToClipboard(m_code);
    // The flag is the only record of the feedback state, so it must change before the button is
    // redrawn from it.
    m_showCopySuccess = true;
    updateCopyButton();
    // Each click schedules its own reset; the first one due ends the feedback.
    QTimer::singleShot(platform::TimeScale::scaled(copyFeedbackMs), this, [this] {
        // The timer has this view as its context, so it does not fire into a view destroyed in the
        // meantime.
        m_showCopySuccess = false;
        updateCopyButton();
    });
}

// Derives icon, tooltip and background from the flag alone, so it can be called at any time. It
// does nothing when there is no header.
void MarkdownCodeBlockView::updateCopyButton()
{
    if (!m_copyButton)
        return;
    const QColor color = m_showCopySuccess ? style::green() : m_secondaryTextColor;
    m_copyButton->setIcon(symbolIcon(
        m_showCopySuccess ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), color, 12));
    m_copyButton->setToolTip(preferences::localized(m_showCopySuccess ? u"已复制" : u"复制代码"));
    // The 10px radius is half of the button's fixed 20 pixel side, which makes the success
    // background a circle. Its alpha of 26 out of 255 is about 10 percent.
    m_copyButton->setStyleSheet(
        m_showCopySuccess ? QStringLiteral("QToolButton { border: none; border-radius: 10px; "
                                           "background: rgba(52, 199, 89, 26); }")
                          : QStringLiteral("QToolButton { border: none; background: transparent; }"));
}

void MarkdownCodeBlockView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The pen is one pixel wide and centred on the path, so the half-pixel inset keeps the whole
    // stroke inside the widget. At a width of 100 the path runs from 0.5 to 99.5 and the stroke
    // covers 0 to 100.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Filled before the outline is drawn, or the fill would cover the inner half of the border.
    p.fillPath(path, m_elementBackground);
    p.setPen(QPen(style::withOpacity(m_secondaryTextColor, 0.3), 1));
    p.drawPath(path);
}

} // namespace tarno::richtext
