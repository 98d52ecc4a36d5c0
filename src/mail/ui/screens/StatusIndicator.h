#pragma once

#include "mail/store/ConnectionStatus.h"

#include <QColor>
#include <QWidget>

namespace tarno::mail {

// An account's connection state as a 9 px dot in the state's colour inside
// an 11 px ring of the same colour at 20 %.
class StatusIndicator final : public QWidget
{
    Q_OBJECT

public:
    explicit StatusIndicator(ConnectionStatus status, QWidget* parent = nullptr);

    ConnectionStatus status() const { return m_status; }
    QColor color() const;
    QSize sizeHint() const override { return {11, 11}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ConnectionStatus m_status;
};

} // namespace tarno::mail
