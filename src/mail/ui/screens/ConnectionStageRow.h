#pragma once

#include "mail/ui/EmailAccountViewModel.h"

#include <QWidget>

namespace tarno::mail {

// One stage of a connection test: a green or red seal, the stage's name and
// what it found, wrapped over as many lines as it needs.
class ConnectionStageRow final : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionStageRow(const ConnectionTestStageResult& stage, QWidget* parent = nullptr);

    const ConnectionTestStageResult& stage() const { return m_stage; }

private:
    ConnectionTestStageResult m_stage;
};

} // namespace tarno::mail
