#include "platform/DesktopShortcutStatus.h"

namespace tarno::platform {

void DesktopShortcutStatus::setBinding(const Binding& binding)
{
    if (binding == m_binding)
        return;
    m_binding = binding;
    Q_EMIT changed();
}

DesktopShortcutStatus& DesktopShortcutStatus::shared()
{
    static DesktopShortcutStatus status;
    return status;
}

} // namespace tarno::platform
