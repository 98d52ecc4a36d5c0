/*
 * Shows one check-box item as a small icon button beside its text. The content is parsed once, in
 * the constructor: the text goes to a nested RichTextView and the tick state to m_isChecked. From
 * then on a click changes only that flag, and updateButton derives the icon, colour and spoken
 * name from it.
 */
#include "richtext/screens/CheckboxItemView.h"

#include "richtext/CheckboxItem.h"
#include "richtext/screens/RichTextStyle.h"
#include "richtext/screens/RichTextView.h"
#include "richtext/screens/SymbolIcon.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace tarno::richtext {

CheckboxItemView::CheckboxItemView(const QString& content, bool isTransparentBackground, QWidget* parent)
    : QWidget(parent), m_isTransparentBackground(isTransparentBackground)
{
    setObjectName(QStringLiteral("checkboxItem"));
    const CheckboxItem item = CheckboxItem::fromContent(content);
    m_isChecked = item.isChecked;
    m_checkboxText = item.checkboxText;

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    m_button->setFixedSize(16, 16);
    m_button->setIconSize(QSize(16, 16));
    m_button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    m_button->setFocusPolicy(Qt::NoFocus);
    // The button is not checkable itself; m_isChecked is the only state, so updateButton must
    // follow every change to it.
    connect(m_button, &QToolButton::clicked, this, [this] {
        m_isChecked = !m_isChecked;
        updateButton();
    });
    // Top alignment keeps the box beside the first line when the text wraps.
    layout->addWidget(m_button, 0, Qt::AlignTop);
    layout->addWidget(new RichTextView(m_checkboxText, isTransparentBackground, this), 1);
    updateButton();
}

void CheckboxItemView::updateButton()
{
    QColor color;
    if (m_isChecked)
        color = m_isTransparentBackground ? style::white() : style::blue();
    else
        color = m_isTransparentBackground ? style::white(0.7) : style::secondary(this);
    m_button->setIcon(symbolIcon(
        m_isChecked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), color, 16));
    // The button has an icon but no text, so this name is what tells a screen reader its state.
    m_button->setAccessibleName(m_isChecked ? QStringLiteral("checked") : QStringLiteral("unchecked"));
}

} // namespace tarno::richtext
