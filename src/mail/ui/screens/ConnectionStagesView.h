#pragma once

#include "mail/ui/EmailAccountViewModel.h"

#include <QList>
#include <QWidget>

namespace tarno::mail {

// The stages of one connection test, one row each in the order they ran;
// an empty list draws nothing.
class ConnectionStagesView final : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionStagesView(const QList<ConnectionTestStageResult>& stages, QWidget* parent = nullptr);
};

} // namespace tarno::mail
