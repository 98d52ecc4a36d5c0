#pragma once

#include <QObject>
#include <QString>

namespace tarno::platform {

// What the desktop made of the push-to-talk shortcut where the desktop
// decides its key (the portal's global shortcuts of a Wayland session). The
// shortcut monitor that asks the desktop writes it; the start-up check, the
// permission row and the shortcut pages read it. Lives on the GUI thread.
class DesktopShortcutStatus final : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        // The desktop is not asked: X11 keys, or not yet started.
        unused,
        // The session bus has no portal with global shortcuts.
        unavailable,
        asking,
        bound,
        // The user said no to the desktop's request (response 1).
        declined,
        // The desktop ended the request or the session otherwise.
        failed,
    };

    struct Binding
    {
        State state = State::unused;
        // The desktop's own words for the key that triggers it, as bound;
        // empty where it gave none (no key assigned yet).
        QString trigger;
        bool operator==(const Binding&) const = default;
        // The desktop has been asked, and its answer is known or coming: the
        // desktop decides the key.
        bool desktopDecides() const { return state != State::unused && state != State::unavailable; }
    };

    using QObject::QObject;

    Binding binding() const { return m_binding; }
    // Emits changed() when the binding is different.
    void setBinding(const Binding& binding);

    static DesktopShortcutStatus& shared();

    // The command a key binding of the desktop runs where the desktop binds
    // no key for us, quoted whole in every text that asks for one.
    static QString bindingCommand() { return QStringLiteral("tarno --push-to-talk=toggle"); }

Q_SIGNALS:
    void changed();

private:
    Binding m_binding;
};

} // namespace tarno::platform
