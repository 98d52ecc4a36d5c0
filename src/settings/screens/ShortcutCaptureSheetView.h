#pragma once

#include <QDialog>
#include <QtGlobal>

#include <functional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::voice {
class ShortcutCaptureView;
}

namespace tarno::settings {

// The sheet in which the wizard records the push-to-talk shortcut. A
// recording writes the key code, then the modifiers, then turns voice input
// on. However the sheet closes, a capture still running ends with it and the
// key filter goes; every way of closing keeps what was recorded and only
// calls the dismiss action.
class ShortcutCaptureSheetView final : public QDialog
{
    Q_OBJECT

public:
    ShortcutCaptureSheetView(preferences::UserPreferences& preferences, std::function<void()> onDismiss,
                             QWidget* parent = nullptr);

    voice::ShortcutCaptureView* captureView() const { return m_capture; }
    void done(int result) override;

private:
    voice::ShortcutCaptureView* m_capture = nullptr;
    std::function<void()> m_onDismiss;
};

} // namespace tarno::settings
