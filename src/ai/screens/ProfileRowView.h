#pragma once

#include "ai/AIServiceProfile.h"

#include <QFrame>

#include <functional>

namespace tarno::ai {

// One row of the profile list: a clickable summary of the profile and a menu
// with set-default, edit and delete.
class ProfileRowView final : public QFrame
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void()> onSelect;
        std::function<void()> onEdit;
        std::function<void()> onDelete;
        std::function<void()> onSetDefault;
    };

    ProfileRowView(const AIServiceProfile& profile, bool isSelected, Callbacks callbacks,
                   QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Callbacks m_callbacks;
};

} // namespace tarno::ai
