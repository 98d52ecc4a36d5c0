/*
 * Builds five flat icon buttons once and redraws them whenever a message is given to setMessage.
 * The constructor creates the buttons without icons or help texts, so the bar is only meaningful
 * after the first setMessage call. That call stores a copy of the message, and the click handlers
 * read the copy when they emit their signals. Which buttons show, and how they look, follows from
 * the message's flags and the two layout flags alone.
 */
#include "mail/ui/screens/MessageActionBar.h"

#include "mail/ui/screens/MailStyle.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"

#include <QHBoxLayout>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tarno::mail {
MessageActionBar::MessageActionBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"messageActionBar"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    m_aiLayout = makeButton(u"aiLayoutButton"_s);
    m_aiBusy = new BusyIndicator(14, m_aiLayout);
    // The indicator is a child of the button and in no layout, so it is centred by hand: a hint 14
    // wide in the 32 wide button lands at x = 9.
    m_aiBusy->move((buttonSize - m_aiBusy->sizeHint().width()) / 2,
                   (buttonSize - m_aiBusy->sizeHint().height()) / 2);
    m_aiBusy->hide();
    m_star = makeButton(u"starButton"_s);
    m_notSpam = makeButton(u"notSpamButton"_s);
    m_spam = makeButton(u"spamButton"_s);
    m_delete = makeButton(u"deleteButton"_s);
    // The order here is the order on screen. Spam and not spam sit side by side, but setMessage
    // shows one of them at a time, so they seem to share a place.
    for (QToolButton* button : {m_aiLayout, m_star, m_notSpam, m_spam, m_delete})
        row->addWidget(button);

    // Each press captures the message shown at that moment.
    connect(m_aiLayout, &QToolButton::clicked, this, [this] { Q_EMIT aiLayoutRequested(m_message); });
    connect(m_star, &QToolButton::clicked, this, [this] { Q_EMIT starRequested(m_message); });
    connect(m_spam, &QToolButton::clicked, this, [this] { Q_EMIT markSpamRequested(m_message); });
    connect(m_notSpam, &QToolButton::clicked, this, [this] { Q_EMIT unmarkSpamRequested(m_message); });
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_message); });
}

QToolButton* MessageActionBar::makeButton(const QString& objectName)
{
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedSize(buttonSize, buttonSize);
    button->setIconSize(QSize(18, 18));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

void MessageActionBar::setSymbol(QToolButton* button, const QString& symbol, const QColor& color,
                                 const QString& help)
{
    button->setIcon(mailSymbolIcon(symbol, color, 18));
    // An icon cannot be asked which symbol it was drawn from, so the name is kept beside it as a
    // dynamic property.
    button->setProperty("symbol", symbol);
    button->setToolTip(help);
    button->setAccessibleName(help);
}

void MessageActionBar::setMessage(const EmailMessage& message, bool optimizing, bool optimized)
{
    m_message = message;

    // A missing HTML body and an empty one count the same: there is nothing to lay out again.
    const bool hasHtml = message.htmlBody && !message.htmlBody->isEmpty();
    m_aiLayout->setVisible(hasHtml);
    const QString aiHelp =
        preferences::localized(optimized && !optimizing ? u"恢复原始排版" : u"AI智能排版优化");
    // The icon is cleared so that only the busy indicator shows on the button, and the symbol
    // property is emptied to match. If both flags are set, this branch wins and the help text is
    // the one for starting a layout, not for restoring it.
    if (optimizing) {
        m_aiLayout->setIcon({});
        m_aiLayout->setProperty("symbol", QString());
        m_aiLayout->setToolTip(aiHelp);
        m_aiLayout->setAccessibleName(aiHelp);
    } else if (optimized) {
        setSymbol(m_aiLayout, u"sparkles.rectangle.stack.fill"_s, systemPurple(), aiHelp);
    } else {
        setSymbol(m_aiLayout, u"sparkles.rectangle.stack"_s, secondaryColor(this), aiHelp);
    }
    m_aiLayout->setEnabled(!optimizing);
    m_aiBusy->setVisible(hasHtml && optimizing);

    if (message.isStarred)
        setSymbol(m_star, u"star.fill"_s, systemYellow(), preferences::localized(u"取消星标"));
    else
        setSymbol(m_star, u"star"_s, secondaryColor(this), preferences::localized(u"添加星标"));

    // The message's own flag decides, not the folder shown.
    m_notSpam->setVisible(message.isSpam);
    m_spam->setVisible(!message.isSpam);
    // Both spam buttons get their icons, including the hidden one.
    setSymbol(m_notSpam, u"exclamationmark.triangle.fill"_s, systemOrange(),
              preferences::localized(u"不是垃圾邮件"));
    setSymbol(m_spam, u"exclamationmark.triangle"_s, secondaryColor(this),
              preferences::localized(u"标记为垃圾邮件"));
    setSymbol(m_delete, u"trash"_s, systemRed(), preferences::localized(u"删除邮件"));
}

} // namespace tarno::mail
