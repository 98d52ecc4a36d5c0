/*
 * Builds a fixed-size dialog around a capture view and stores what that view records. The view
 * hands a recorded key and its modifiers to a callback, which writes them straight into the
 * preferences, so the two buttons only decide how the dialog ends. Both buttons lead through
 * accept() or reject() into done(), where a running capture is stopped, the dialog closes and the
 * owner's dismiss callback runs last.
 */
#include "settings/screens/ShortcutCaptureSheetView.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "settings/screens/SettingsStyle.h"
#include "voice/screens/ShortcutCaptureView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::settings {

ShortcutCaptureSheetView::ShortcutCaptureSheetView(preferences::UserPreferences& preferences,
                                                   std::function<void()> onDismiss, QWidget* parent)
    : QDialog(parent), m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("shortcutCaptureSheet"));
    setWindowTitle(preferences::localized(u"shortcut.capture.title"));
    setFixedSize(500, 400);
    auto* layout = new QVBoxLayout(this);
    // No side margins here, because each block sets its own: 24 for the header, 40 for the capture
    // row and the buttons.
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(24);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 0, 24, 0); // the wrapped description keeps off the edges
    header->setSpacing(12);
    header->addWidget(symbolLabel(QStringLiteral("keyboard"), accentColor(palette()), 48, this), 0, Qt::AlignHCenter);
    auto* title = textLabel(preferences::localized(u"shortcut.capture.title"), this, 17, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    auto* description = textLabel(preferences::localized(u"shortcut.capture.description"), this);
    description->setAlignment(Qt::AlignCenter);
    setTextColor(description, secondaryColor(palette()));
    header->addWidget(description);
    layout->addLayout(header);

    // The callback keeps preferences by reference, so the preferences object has to outlive this
    // sheet.
    m_capture = new voice::ShortcutCaptureView(
        preferences,
        [&preferences](quint16 keyCode, quint64 modifiers) {
            // The settings are written one after another, so a reader between two calls sees the
            // new key code with the old modifiers.
            preferences.setVoiceInputShortcutKeyCode(keyCode);
            // The cast keeps the low 32 bits of the mask; 0x100000001 would be stored as 1.
            preferences.setVoiceInputShortcutModifiers(static_cast<quint32>(modifiers));
            // Comes last so that voice input is switched on with both halves of the new shortcut
            // already stored.
            preferences.setEnableVoiceInput(true);
        },
        this);
    auto* captureRow = new QHBoxLayout;
    captureRow->setContentsMargins(40, 0, 40, 0);
    captureRow->addWidget(m_capture);
    layout->addLayout(captureRow);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(40, 0, 40, 0);
    buttons->setSpacing(12);
    auto* cancel = new QPushButton(preferences::localized(u"cancel"), this);
    cancel->setObjectName(QStringLiteral("captureCancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one and close the sheet in the middle of a recording.
    cancel->setAutoDefault(false);
    nameAfterText(cancel);
    auto* complete = new QPushButton(preferences::localized(u"onboarding.complete"), this);
    complete->setObjectName(QStringLiteral("captureComplete"));
    complete->setAutoDefault(false);
    complete->setMinimumHeight(32);
    nameAfterText(complete);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(complete);
    layout->addLayout(buttons);
    // QDialog routes accept(), reject(), Escape and the window's close button through the virtual
    // done(), so the cleanup there covers them all.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(complete, &QPushButton::clicked, this, &QDialog::accept);
    // The capture button is clicked while capturing; keep it from being the
    // default so a recorded Return is not also a click.
    m_capture->captureButton()->setAutoDefault(false);
    // Run once for the initial text and again on each capture change. Qt calls slots in connection
    // order, so whatever the view connected in its constructor has run before this one.
    nameAfterText(m_capture->captureButton());
    connect(&m_capture->capture(), &voice::ShortcutCapture::capturingChanged, this,
            [this] { nameAfterText(m_capture->captureButton()); });
}

void ShortcutCaptureSheetView::done(int result)
{
    // A capture still running ends with the sheet, so its key filter goes.
    // The sheet writes no setting itself: what was recorded is already
    // stored, and every way of closing keeps it.
    if (m_capture->capture().isCapturing())
        m_capture->capture().toggle();
    // With WA_DeleteOnClose set, as ShortcutSetupStep does, Qt defers the deletion to the event
    // loop, so m_onDismiss can still be used after this call.
    QDialog::done(result);
    if (m_onDismiss)
        m_onDismiss();
}

} // namespace tarno::settings
