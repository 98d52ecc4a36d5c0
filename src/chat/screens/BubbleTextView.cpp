#include "chat/screens/BubbleTextView.h"

#include "app/L10n.h"
#include "richtext/screens/AutoHeightTextView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextDocument>

#include <memory>

namespace tarno::chat {

BubbleTextView::BubbleTextView(const QString& text, QWidget* parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("bubbleText"));
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(document(), &QTextDocument::contentsChanged, this, &BubbleTextView::contentChanged);
    setPlainText(text);
}

void BubbleTextView::setText(const QString& text)
{
    if (toPlainText() != text)
        setPlainText(text);
}

void BubbleTextView::setTextColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void BubbleTextView::setPadding(int horizontal, int vertical)
{
    setViewportMargins(horizontal, vertical, horizontal, vertical);
    contentChanged();
}

void BubbleTextView::setFillsWidth(bool fills)
{
    m_fillsWidth = fills;
    QSizePolicy policy(fills ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    contentChanged();
}

void BubbleTextView::contentChanged()
{
    m_cachedWidth = -1;
    m_idealWidth = -1;
    updateGeometry();
}

int BubbleTextView::heightForWidth(int width) const
{
    if (width == m_cachedWidth)
        return m_cachedHeight;
    const QMargins margins = contentsMargins() + viewportMargins();
    const int textWidth = std::max(1, width - margins.left() - margins.right());
    std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setDefaultFont(font());
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(wordWrapMode());
    doc->setDefaultTextOption(option);
    doc->setTextWidth(textWidth);
    m_cachedWidth = width;
    m_cachedHeight = int(std::ceil(doc->size().height())) + margins.top() + margins.bottom();
    return m_cachedHeight;
}

QSize BubbleTextView::sizeHint() const
{
    const QMargins margins = contentsMargins() + viewportMargins();
    if (m_idealWidth < 0) {
        std::unique_ptr<QTextDocument> doc(document()->clone());
        doc->setDefaultFont(font());
        doc->setTextWidth(-1);
        m_idealWidth = int(std::ceil(doc->idealWidth())) + 2;
    }
    const int width = m_fillsWidth ? std::max(this->width(), 200)
                                   : std::min(m_idealWidth, 100000) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize BubbleTextView::minimumSizeHint() const
{
    const QMargins margins = contentsMargins() + viewportMargins();
    const int width = 24 + margins.left() + margins.right();
    return {width, QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom()};
}

void BubbleTextView::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    if (heightForWidth(width()) != height())
        updateGeometry();
    verticalScrollBar()->setValue(0);
}

void BubbleTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(app::localized(u"复制"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(textCursor().hasSelection());
    connect(copy, &QAction::triggered, this,
            [this] { richtext::copyToClipboard(textCursor().selection().toPlainText()); });
    menu.exec(event->globalPos());
}

void BubbleTextView::wheelEvent(QWheelEvent* event)
{
    // The enclosing list scrolls, never the text itself.
    event->ignore();
}

} // namespace tarno::chat
