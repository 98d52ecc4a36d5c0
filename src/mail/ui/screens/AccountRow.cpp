/*
 * Builds one row of the account list from a copy of the account: a status mark, three lines of
 * text, and the edit and more buttons. Everything is laid out once in the constructor, and nothing
 * updates it later, so a changed account needs a new row. The row does not edit or delete anything
 * itself; it passes those requests to the two callbacks it was given.
 */
#include "mail/ui/screens/AccountRow.h"

#include "mail/ui/screens/MailStyle.h"
#include "mail/ui/screens/StatusIndicator.h"
#include "preferences/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {

// Both callbacks may be empty. They are taken by value and moved into the click handlers below, so
// the parameters must not be used after that point.
AccountRow::AccountRow(const EmailAccount& account, std::function<void()> onEdit,
                       std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_account(account)
{
    setObjectName(u"accountRow"_s);
    setAccessibleName(account.displayName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 10, 8, 10);
    row->setSpacing(14);
    row->addWidget(new StatusIndicator(account.connectionStatus, this), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    QLabel* name = plainLabel(account.displayName, styleFont(TextStyle::headline, QFont::DemiBold),
                                  primaryColor(this), this);
    name->setObjectName(u"accountName"_s);
    name->setAccessibleName(account.displayName);
    first->addWidget(name);
    // The star and its text sit in a widget of their own, so the badge can be found by one object
    // name and keeps its own 2 pixel spacing inside the wider line.
    if (account.isDefault) {
        auto* badge = new QWidget(this);
        badge->setObjectName(u"defaultBadge"_s);
        auto* badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(0, 0, 0, 0);
        badgeRow->setSpacing(2);
        badgeRow->addWidget(mailSymbolLabel(u"star.fill"_s, systemOrange(), 10, badge));
        const QString text = preferences::localized(u"默认");
        QLabel* label = plainLabel(text, styleFont(TextStyle::caption2), systemOrange(), badge);
        label->setAccessibleName(text);
        badgeRow->addWidget(label);
        first->addWidget(badge);
    }
    first->addStretch(1);
    lines->addLayout(first);

    QLabel* address = plainLabel(account.emailAddress, styleFont(TextStyle::subheadline),
                                     secondaryColor(this), this);
    address->setObjectName(u"accountAddress"_s);
    address->setAccessibleName(account.emailAddress);
    lines->addWidget(address);

    auto* third = new QHBoxLayout;
    third->setSpacing(4);
    const QString service = rawValue(account.serviceType);
    QLabel* serviceLabel =
        plainLabel(service, styleFont(TextStyle::caption), tertiaryColor(this), this);
    serviceLabel->setObjectName(u"accountService"_s);
    serviceLabel->setAccessibleName(service);
    third->addWidget(serviceLabel);
    if (account.isEnabled) {
        // The bullet and the word are separate labels that share one object name, so a lookup of
        // "accountEnabled" has to expect two matches. A disabled account gets neither.
        for (const QString& text : {preferences::localized(u"•"), preferences::localized(u"已启用")}) {
            QLabel* label =
                plainLabel(text, styleFont(TextStyle::caption), tertiaryColor(this), this);
            label->setObjectName(u"accountEnabled"_s);
            label->setAccessibleName(text);
            third->addWidget(label);
        }
    }
    third->addStretch(1);
    lines->addLayout(third);
    // The text column takes all the spare width, which keeps the two buttons at the trailing edge.
    row->addLayout(lines, 1);
    row->addSpacing(12);

    auto* edit = new QToolButton(this);
    edit->setObjectName(u"editAccount"_s);
    edit->setAutoRaise(true);
    edit->setIcon(mailSymbolIcon(u"pencil.circle.fill"_s, systemBlue(), 24));
    edit->setIconSize({24, 24});
    const QString editText = preferences::localized(u"编辑账号");
    edit->setToolTip(editText);
    edit->setAccessibleName(editText);
    connect(edit, &QToolButton::clicked, this, [onEdit = std::move(onEdit)] {
        // Calling an empty std::function throws, so a row made without this callback ignores the
        // click.
        if (onEdit)
            onEdit();
    });
    row->addWidget(edit);

    auto* more = new QToolButton(this);
    more->setObjectName(u"moreActions"_s);
    more->setAutoRaise(true);
    more->setIcon(mailSymbolIcon(u"ellipsis.circle"_s, secondaryColor(this), 20));
    more->setIconSize({20, 20});
    const QString moreText = preferences::localized(u"更多操作");
    more->setToolTip(moreText);
    more->setAccessibleName(moreText);
    more->setPopupMode(QToolButton::InstantPopup);
    // A tool button with a menu draws a small arrow over its icon; the ellipsis already says there
    // is more, so the arrow is hidden.
    more->setStyleSheet(u"QToolButton::menu-indicator { image: none; }"_s);
    // QToolButton::setMenu() does not take ownership, so the button is made the menu's parent and
    // deletes it.
    auto* menu = new QMenu(more);
    menu->setObjectName(u"accountMenu"_s);
    QAction* remove =
        menu->addAction(mailSymbolIcon(u"trash"_s, systemRed(), 14), preferences::localized(u"删除账号"));
    remove->setObjectName(u"deleteAccount"_s);
    // The callback runs as soon as the entry is chosen. This row asks for no confirmation, so that
    // is left to whoever supplies onDelete.
    connect(remove, &QAction::triggered, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    more->setMenu(menu);
    row->addWidget(more);
}

} // namespace tarno::mail
