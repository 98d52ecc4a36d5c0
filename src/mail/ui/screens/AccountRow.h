#pragma once

#include "mail/store/EmailAccount.h"

#include <QWidget>

#include <functional>

namespace tarno::mail {

// One account of the account list: its state, name (with "默认"), address,
// service (with "• 已启用"), the edit button and "更多操作".
class AccountRow final : public QWidget
{
    Q_OBJECT

public:
    AccountRow(const EmailAccount& account, std::function<void()> onEdit, std::function<void()> onDelete,
               QWidget* parent = nullptr);

    const EmailAccount& account() const { return m_account; }

private:
    EmailAccount m_account;
};

} // namespace tarno::mail
