/*
 * Builds a framed row of three tool buttons and turns a click on one of them into replyRequested,
 * carrying the message last given to setMessage and the reply type of that button. The constructor
 * does all the wiring once; afterwards only the stored message and the enabled state of two
 * buttons change. Call setMessage before the user can click: until then the signal carries a
 * default-constructed EmailMessage.
 */
#include "mail/ui/screens/ReplyButtonGroup.h"

#include "mail/ui/screens/MailStyle.h"
#include "preferences/L10n.h"

#include <QHBoxLayout>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tarno::mail {

ReplyButtonGroup::ReplyButtonGroup(QWidget* parent) : QFrame(parent)
{
    setObjectName(u"replyGroup"_s);
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_reply = makeButton(u"replyButton"_s, preferences::localized(u"回复"), u"arrowshape.turn.up.left"_s);
    m_replyAll =
        makeButton(u"replyAllButton"_s, preferences::localized(u"全部"), u"arrowshape.turn.up.left.2"_s);
    m_forward =
        makeButton(u"forwardButton"_s, preferences::localized(u"转发"), u"arrowshape.turn.up.right"_s);
    for (QToolButton* button : {m_reply, m_replyAll, m_forward})
        row->addWidget(button);

    // The lambda reads m_message at click time, so a later setMessage needs no new connection.
    connect(m_reply, &QToolButton::clicked, this,
            [this] { Q_EMIT replyRequested(m_message, ReplyDraft::ReplyType::reply); });
    connect(m_replyAll, &QToolButton::clicked, this,
            [this] { Q_EMIT replyRequested(m_message, ReplyDraft::ReplyType::replyAll); });
    connect(m_forward, &QToolButton::clicked, this,
            [this] { Q_EMIT replyRequested(m_message, ReplyDraft::ReplyType::forward); });
}

QToolButton* ReplyButtonGroup::makeButton(const QString& objectName, const QString& text,
                                          const QString& symbol)
{
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setText(text);
    button->setAccessibleName(text);
    button->setIcon(mailSymbolIcon(symbol, primaryColor(this), 14));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

void ReplyButtonGroup::setMessage(const EmailMessage& message)
{
    m_message = message;
    // m_forward stays as it is: a forward goes to another recipient, so a no-reply sender does not
    // rule it out.
    m_reply->setEnabled(!message.isNoReply);
    m_replyAll->setEnabled(!message.isNoReply);
}

} // namespace tarno::mail
