#pragma once

#include "ai/AIProtocolType.h"

#include <QAbstractButton>

#include <functional>

namespace tarno::settings {

// A provider tile of the wizard's AI page: the badge with the type's symbol
// and the type's name below it.
class ServiceOptionButton final : public QAbstractButton
{
    Q_OBJECT

public:
    ServiceOptionButton(ai::AIProtocolType protocolType, bool isSelected, bool isRecommended,
                        std::function<void()> onSelect, QWidget* parent = nullptr);

    ai::AIProtocolType protocolType() const { return m_type; }
    bool isSelected() const { return m_selected; }
    bool isRecommended() const { return m_recommended; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ai::AIProtocolType m_type;
    bool m_selected;
    bool m_recommended;
};

} // namespace tarno::settings
