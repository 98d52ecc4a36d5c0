/*
 * Shows the microphone and accessibility permissions as two rows, each with a symbol, a state text
 * and the buttons that fit the state. checkPermissions() reads the hooks into fields, and
 * refresh() turns those fields into what is on screen without asking for a permission itself. The
 * microphone answer arrives by callback and the accessibility one as a return value, so refresh()
 * can run between the two. A check starts when the program shows the widget, and some button
 * presses start another.
 */
#include "settings/screens/PermissionStatusView.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "settings/PermissionRows.h"
#include "settings/screens/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tarno::settings {

using preferences::localized;

PermissionStatusView::PermissionStatusView(SettingsHooks hooks, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("permissionStatusView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    // Builds one row in the column and sets the caller's two label members through the references.
    // The layout is returned so that buttons can be added after the state text.
    auto makeRow = [this, column](const QString& title, QLabel*& symbol, QLabel*& text) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        symbol = new QLabel(this);
        symbol->setFixedSize(14, 14);
        row->addWidget(symbol);
        auto* titleLabel = textLabel(title, this, 10);
        titleLabel->setWordWrap(false);
        row->addWidget(titleLabel);
        row->addStretch(1);
        text = textLabel(QString(), this, 9);
        text->setWordWrap(false);
        setTextColor(text, secondaryColor(palette()));
        row->addWidget(text);
        column->addLayout(row);
        return row;
    };
    QHBoxLayout* mic = makeRow(localized(u"麦克风权限"), m_micSymbol, m_micText);
    m_micText->setObjectName(QStringLiteral("microphoneStatusText"));
    m_request = new QPushButton(localized(u"申请权限"), this);
    m_request->setObjectName(QStringLiteral("requestMicrophoneButton"));
    // An auto-default button in a dialog can be pressed by Enter, which must not ask for a
    // permission by accident.
    m_request->setAutoDefault(false);
    nameAfterText(m_request);
    m_micSettings = new QPushButton(localized(u"打开设置"), this);
    m_micSettings->setObjectName(QStringLiteral("microphoneSettingsButton"));
    m_micSettings->setFlat(true);
    m_micSettings->setAutoDefault(false);
    nameAfterText(m_micSettings);
    mic->addWidget(m_request);
    mic->addWidget(m_micSettings);
    QHBoxLayout* ax = makeRow(localized(u"辅助功能权限"), m_axSymbol, m_axText);
    m_axText->setObjectName(QStringLiteral("accessibilityStatusText"));
    m_axSettings = new QPushButton(localized(u"打开设置"), this);
    m_axSettings->setObjectName(QStringLiteral("accessibilitySettingsButton"));
    m_axSettings->setFlat(true);
    m_axSettings->setAutoDefault(false);
    nameAfterText(m_axSettings);
    ax->addWidget(m_axSettings);
    connect(m_request, &QPushButton::clicked, this, &PermissionStatusView::requestMicrophonePermission);
    connect(m_micSettings, &QPushButton::clicked, this, &PermissionStatusView::openMicrophoneSettings);
    connect(m_axSettings, &QPushButton::clicked, this, &PermissionStatusView::openAccessibilitySettings);
    // The accessibility row also depends on the shortcut's binding, so a change of it redraws the
    // rows without a new check.
    if (m_hooks.desktopShortcut)
        connect(m_hooks.desktopShortcut, &platform::DesktopShortcutStatus::changed, this, &PermissionStatusView::refresh);
    // First drawing from the field defaults: microphone status 0 and accessibility not yet
    // checked.
    refresh();
}

void PermissionStatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event from the window system, such as a restore from minimised, starts no new check.
    if (!event->spontaneous())
        checkPermissions();
}

void PermissionStatusView::checkPermissions()
{
    if (m_hooks.microphoneStatus) {
        // The widget may be destroyed before the answer comes; the pointer is then null.
        QPointer<PermissionStatusView> self(this);
        m_hooks.microphoneStatus([self](int status) {
            if (!self)
                return;
            self->m_microphoneStatus = status;
            self->refresh();
        });
    }
    // Without the hook the permission counts as missing, with the same value the field holds
    // before the first check.
    m_accessibilityMissing =
        m_hooks.accessibilityCheck ? m_hooks.accessibilityCheck() : platform::AccessibilityTrust::Missing::display;
    m_accessibilityChecked = true;
    // The microphone callback may have drawn already with the old accessibility value, or may
    // still be to come; this call draws the new one either way.
    refresh();
}

// Acts on a new reading, not on the stored status: 0 leads to a full check, 1 or 2 to the
// settings, and other values to nothing.
void PermissionStatusView::requestMicrophonePermission()
{
    if (!m_hooks.microphoneStatus)
        return;
    QPointer<PermissionStatusView> self(this);
    m_hooks.microphoneStatus([self](int status) {
        if (!self)
            return;
        if (status == 0) {
            // Nothing here asks the user; reading again is the answer.
            self->checkPermissions();
        } else if (status == 1 || status == 2) {
            self->openMicrophoneSettings();
        }
    });
}

void PermissionStatusView::openMicrophoneSettings()
{
    if (m_hooks.openMicrophoneSettings)
        m_hooks.openMicrophoneSettings();
}

void PermissionStatusView::openAccessibilitySettings()
{
    // Without a pane to open, the button asks again once the user has
    // done what it says.
    if (m_hooks.openAccessibilitySettings)
        m_hooks.openAccessibilitySettings();
    else
        checkPermissions();
}

void PermissionStatusView::refresh()
{
    const auto apply = [this](const PermissionRow& row, QLabel* symbol, QLabel* text) {
        // A tint other than green is drawn red.
        symbol->setPixmap(settingsSymbol(row.symbol, row.tint == PermissionRow::Tint::green ? systemGreen() : systemRed(),
                                         14, devicePixelRatioF()));
        symbol->setAccessibleName(row.symbol);
        text->setText(row.statusText);
        text->setAccessibleName(row.statusText);
    };
    const PermissionRow mic = microphonePermissionRow(m_microphoneStatus);
    apply(mic, m_micSymbol, m_micText);
    m_request->setVisible(mic.requestButton);
    m_micSettings->setVisible(mic.settingsButton);
    const PermissionRow ax = accessibilityPermissionRow(
        m_accessibilityMissing,
        m_hooks.desktopShortcut ? m_hooks.desktopShortcut->binding() : platform::DesktopShortcutStatus::Binding{});
    apply(ax, m_axSymbol, m_axText);
    // Before the first check nothing is known of what is missing.
    m_axSettings->setText(m_accessibilityChecked ? ax.settingsButtonText : localized(u"打开设置"));
    m_axSettings->setAccessibleName(m_axSettings->text());
    m_axSettings->setVisible(ax.settingsButton);
}

} // namespace tarno::settings
