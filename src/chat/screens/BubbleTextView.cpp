#include "chat/screens/BubbleTextView.h"

#include "preferences/L10n.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <cmath>
#include <memory>

namespace tarno::chat {

BubbleTextView::BubbleTextView(const QString& text, QWidget* parent) : AutoHeightTextBrowser(parent)
{
    setObjectName(QStringLiteral("bubbleText"));
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setBreakAnywhere(true);
    setFillsWidth(false);
    setPlainText(text);
}

void BubbleTextView::setText(const QString& text)
{
    if (toPlainText() != text)
        setPlainText(text);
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
    m_idealWidth = -1;
    AutoHeightTextBrowser::contentChanged();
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

void BubbleTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(preferences::localized(u"复制"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(textCursor().hasSelection());
    connect(copy, &QAction::triggered, this,
            [this] { richtext::copyToClipboard(textCursor().selection().toPlainText()); });
    menu.exec(event->globalPos());
}

} // namespace tarno::chat
