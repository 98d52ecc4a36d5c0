/*
 * Shows the stored shortcut on a setup page and opens the sheet that changes it. The constructor
 * builds the widgets once, and refresh() then fills them from the preferences, the desktop status
 * and m_isCapturing. Setting changes, desktop changes and the opening and closing of the sheet all
 * end in refresh(), so no caller updates a label by itself. The sheet writes to the same
 * preferences, which brings a new recording back here through settingChanged.
 */
#include "settings/screens/ShortcutSetupStep.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "voice/ShortcutKeys.h"
#include "settings/ShortcutNames.h"
#include "settings/screens/SettingsStyle.h"
#include "settings/screens/ShortcutCaptureSheetView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::settings {

ShortcutSetupStep::ShortcutSetupStep(preferences::UserPreferences& preferences,
                                     platform::DesktopShortcutStatus* desktop, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_desktop(desktop)
{
    setObjectName(QStringLiteral("shortcutSetupStep"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    addPageHeader(layout, QStringLiteral("keyboard"), QStringLiteral("onboarding.set.shortcut.title"),
                  QStringLiteral("onboarding.set.shortcut.description"), this);

    // Groups the caption and the key plate so that refresh() can show or hide them together.
    m_current = new QWidget(this);
    auto* current = new QVBoxLayout(m_current);
    current->setContentsMargins(0, 0, 0, 0);
    current->setSpacing(8);
    auto* label = textLabel(preferences::localized(u"current.shortcut"), m_current);
    label->setAlignment(Qt::AlignCenter);
    setTextColor(label, secondaryColor(palette()));
    current->addWidget(label);
    QWidget* plate = roundedBox(QColor(128, 128, 128, 26), 6, m_current);
    // The plate owns this layout, and refresh() gets the plate back through m_keys->parentWidget()
    // when it makes new labels.
    m_keys = new QHBoxLayout(plate);
    m_keys->setContentsMargins(12, 8, 12, 8);
    m_keys->setSpacing(4);
    current->addWidget(plate, 0, Qt::AlignHCenter);
    layout->addWidget(m_current);

    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("setShortcutButton"));
    m_button->setAutoDefault(false);
    m_button->setMinimumHeight(34);
    connect(m_button, &QPushButton::clicked, this, &ShortcutSetupStep::openCaptureSheet);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    m_desktopNote = textLabel(QString(), this, 10);
    m_desktopNote->setObjectName(QStringLiteral("desktopShortcutNote"));
    m_desktopNote->setAlignment(Qt::AlignCenter);
    setTextColor(m_desktopNote, secondaryColor(palette()));
    layout->addWidget(m_desktopNote);
    layout->addStretch(1);
    // The status object may be null, and then there is no sender to connect and the note stays
    // empty.
    if (m_desktop)
        connect(m_desktop, &platform::DesktopShortcutStatus::changed, this, &ShortcutSetupStep::refresh);

    // These three settings are what the page displays; changes to other keys are ignored.
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"enableVoiceInput" || key == u"voiceInputShortcutKeyCode" || key == u"voiceInputShortcutModifiers")
            refresh();
    });
    // Has to follow the construction of all the widgets above, since refresh() uses them without
    // null checks.
    refresh();
}

// m_isCapturing is true for as long as the sheet is open, not just while a key is being recorded.
// The dismiss callback, called from the sheet's done(), clears it.
void ShortcutSetupStep::openCaptureSheet()
{
    // The method is public, so a call can arrive while a sheet is already up; it must not open a
    // second one.
    if (m_isCapturing)
        return;
    auto* sheet = new ShortcutCaptureSheetView(m_preferences, [this] {
        m_isCapturing = false;
        refresh();
    }, this);
    // The sheet deletes itself after closing, and the QPointer m_sheet then becomes null on its
    // own.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    m_isCapturing = true;
    refresh();
    // open() returns at once instead of waiting for the sheet, which is why the state is reset in
    // the callback and not after this line.
    sheet->open();
}

void ShortcutSetupStep::refresh()
{
    m_current->setVisible(m_preferences.enableVoiceInput());
    // takeAt() gives up the layout item, but deleting the item does not delete its widget, so both
    // are deleted. Doing it immediately keeps old labels from standing beside the new ones.
    while (QLayoutItem* item = m_keys->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One text in the desktop's form, "Alt+V".
    const QStringList parts{voice::shortcutText(m_preferences.voiceInputShortcutKeyCode(),
                                                m_preferences.voiceInputShortcutModifiers())};
    for (const QString& part : parts) {
        auto* key = textLabel(part, m_keys->parentWidget(), 14, QFont::Medium);
        // Keeps the shortcut on one line inside its plate.
        key->setWordWrap(false);
        key->setAccessibleName(part);
        m_keys->addWidget(key);
    }
    m_button->setText(preferences::localized(m_isCapturing ? u"press.to.capture.shortcut" : u"set.shortcut"));
    nameAfterText(m_button);
    const QString note = m_desktop ? settings::desktopShortcutNote(m_desktop->binding(), m_preferences.voiceInputShortcutKeyCode(),
                                                         m_preferences.voiceInputShortcutModifiers())
                                   : QString();
    m_desktopNote->setText(note);
    m_desktopNote->setAccessibleName(note);
    // A note is shown only when there is text for it and voice input is on, in step with the
    // shortcut display above.
    m_desktopNote->setVisible(!note.isEmpty() && m_preferences.enableVoiceInput());
}

} // namespace tarno::settings
