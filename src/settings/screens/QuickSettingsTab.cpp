/*
 * Lays out the quick settings page and ties its controls to the preferences. A change by the user
 * is written there; the settingChanged signal then leads to refresh(), which reads the values back
 * into the controls, so the stored values and not the widgets are the source. Signals are blocked
 * while refresh() sets a control, which keeps a read from turning into a write. refresh() also
 * calls buildFooter(), which creates or deletes the long footer as voice input goes on or off. The
 * test buttons act through a PermissionAndToolbarTests object.
 */
#include "settings/screens/QuickSettingsTab.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "preferences/LocalizationManager.h"
#include "preferences/SupportedLanguage.h"
#include "preferences/UserPreferences.h"
#include "preferences/WaveformWindowOptions.h"
#include "settings/ShortcutNames.h"
#include "settings/screens/PermissionAndToolbarTests.h"
#include "settings/screens/PermissionStatusView.h"
#include "settings/screens/SettingsStyle.h"
#include "voice/ShortcutKeys.h"
#include "voice/screens/ShortcutCaptureView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::settings {

using preferences::localized;

namespace {

// fromRgbF() takes fractions from 0 to 1, so the colour parts and the opacity must lie in that
// range.
QColor fromRgb(const voice::WaveformRgb& rgb, double opacity = 1.0)
{
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), float(opacity));
}

// The dark appearance's colours of a style, whatever the desktop shows.
QIcon swatch(voice::WaveformWindowColorStyle style, const QColor& outline)
{
    const voice::WaveformColorSet set = voice::colors(style, voice::WaveformColorScheme::dark);
    // 48 by 32 device pixels at a ratio of 2 give a drawing area of 24 by 16, the icon size the
    // colour picker sets. The coordinates below are in that smaller space.
    QPixmap pixmap(48, 32);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The quarter-unit inset is half the width of the 0.5 border pen, so the outline, centred on
    // this edge, reaches from 0 to 24 across and 0 to 16 down without being cut off.
    const QRectF frame(0.25, 0.25, 23.5, 15.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fromRgb(set.background, set.backgroundOpacity));
    painter.drawRoundedRect(frame, 4, 4);
    painter.setBrush(fromRgb(set.foreground));
    const int heights[] = {8, 12, 10, 8};
    // Centres four 2-wide bars with three 2-wide gaps: the group is 14 wide, so x starts at 12 - 7
    // = 5. The bars stand at 5, 9, 13 and 17, and the last ends at 19, which leaves 5 on the right
    // as well.
    qreal x = 12 - (4 * 2 + 3 * 2) / 2.0;
    for (int h : heights) {
        // Each bar is centred on the middle line y = 8: a height of 12 runs from 2 to 14.
        painter.drawRoundedRect(QRectF(x, 8 - h / 2.0, 2, h), 1, 1);
        x += 4;
    }
    QColor border = outline;
    border.setAlphaF(0.2);
    painter.setPen(QPen(border, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 4, 4);
    // The painter must let go of the pixmap before it is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

// The symbol is held at the top so that it stays by the first line when the text takes several,
// and the label gets the spare width.
QWidget* hintRow(const QString& symbol, const QColor& tint, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, tint, 12, row), 0, Qt::AlignTop);
    auto* label = textLabel(text, row, 9);
    setTextColor(label, secondaryColor(row->palette()));
    label->setAccessibleName(text);
    layout->addWidget(label, 1);
    return row;
}

// Adds a titled combo box to the form as a new row, with the title as accessible name too. Items,
// object name and signal are left to the caller.
QComboBox* picker(const QString& titleKey, QFormLayout* form, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    const QString title = localized(titleKey);
    combo->setAccessibleName(title);
    form->addRow(title, combo);
    return combo;
}

} // namespace

QuickSettingsTab::QuickSettingsTab(preferences::UserPreferences& preferences,
                                   preferences::LocalizationManager& localization, SettingsHooks hooks,
                                   QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_localization(localization), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("quickSettingsTab"));
    m_tests = new PermissionAndToolbarTests(m_hooks, this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 16, 20, 16);
    page->setSpacing(16);

    auto* voiceGroup = new QGroupBox(localized(u"voice.input.section"), this);
    auto* voiceColumn = new QVBoxLayout(voiceGroup);
    m_enable = new QCheckBox(localized(u"enable.voice.input"), voiceGroup);
    m_enable->setObjectName(QStringLiteral("enableVoiceInputToggle"));
    m_enable->setAccessibleName(m_enable->text());
    connect(m_enable, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setEnableVoiceInput(on); });
    voiceColumn->addWidget(m_enable);

    // Holds everything that matters only with voice input on, the tests included, so that
    // refresh() can hide it all with one call.
    m_block = new QWidget(voiceGroup);
    auto* block = new QVBoxLayout(m_block);
    block->setContentsMargins(20, 0, 0, 0);
    block->setSpacing(16);
    auto* shortcutLabel = textLabel(localized(u"global.shortcut"), m_block);
    setTextColor(shortcutLabel, secondaryColor(palette()));
    block->addWidget(shortcutLabel);
    m_capture = new voice::ShortcutCaptureView(m_preferences, m_block);
    m_capture->captureButton()->setAutoDefault(false);
    nameAfterText(m_capture->captureButton());
    // The capture button's text can change as a capture starts or ends, so nameAfterText() is run
    // again each time.
    connect(&m_capture->capture(), &voice::ShortcutCapture::capturingChanged, this,
            [this] { nameAfterText(m_capture->captureButton()); });
    block->addWidget(m_capture);
    m_desktopNote = textLabel(QString(), m_block, 9);
    m_desktopNote->setObjectName(QStringLiteral("desktopShortcutNote"));
    setTextColor(m_desktopNote, secondaryColor(palette()));
    block->addWidget(m_desktopNote);
    block->addWidget(divider(m_block));

    auto* languageForm = new QFormLayout;
    m_recognition = picker(QStringLiteral("recognition.language"), languageForm, m_block);
    m_recognition->setObjectName(QStringLiteral("recognitionLanguagePicker"));
    // Pairs a label key with the code to store. The code travels as item data, so the order of the
    // entries can change without touching saved settings.
    const std::pair<const char16_t*, const char16_t*> recognition[] = {
        {u"auto.detect", u"auto"}, {u"chinese", u"zh"}, {u"english", u"en"},
        {u"cantonese", u"yue"},    {u"japanese", u"ja"}, {u"korean", u"ko"}};
    for (const auto& [key, raw] : recognition)
        m_recognition->addItem(localized(key), QString::fromUtf16(raw));
    // activated fires only for a choice by the user, not for setCurrentIndex(), so a refresh can't
    // write back through it.
    connect(m_recognition, &QComboBox::activated, this, [this](int index) {
        m_preferences.setVoiceInputLanguage(m_recognition->itemData(index).toString());
    });
    block->addLayout(languageForm);
    m_autoHint = hintRow(QStringLiteral("info.circle.fill"), systemOrange(), localized(u"auto.detect.hint"), m_block);
    m_autoHint->setObjectName(QStringLiteral("autoDetectHint"));
    m_autoHint->setContentsMargins(20, 0, 0, 0);
    block->addWidget(m_autoHint);
    block->addWidget(divider(m_block));

    auto* windowForm = new QFormLayout;
    m_position = picker(QStringLiteral("waveform.window.position"), windowForm, m_block);
    m_position->setObjectName(QStringLiteral("waveformPositionPicker"));
    const std::pair<voice::WaveformWindowPosition, const char16_t*> positions[] = {
        {voice::WaveformWindowPosition::topLeft, u"左上角"},
        {voice::WaveformWindowPosition::topRight, u"右上角"},
        {voice::WaveformWindowPosition::bottomLeft, u"左下角"},
        {voice::WaveformWindowPosition::bottomRight, u"右下角"},
        {voice::WaveformWindowPosition::bottomCenter, u"正中间下方"}};
    for (const auto& [position, name] : positions)
        m_position->addItem(QString::fromUtf16(name), voice::rawValue(position).toString());
    connect(m_position, &QComboBox::activated, this, [this](int index) {
        // The item's raw text is turned back into the enum; if that fails, the result is empty and
        // the preference stays as it is. The size and colour pickers below work the same way.
        if (auto v = voice::waveformWindowPositionFromRaw(m_position->itemData(index).toString()))
            m_preferences.setWaveformWindowPosition(*v);
    });
    m_size = picker(QStringLiteral("waveform.window.size"), windowForm, m_block);
    m_size->setObjectName(QStringLiteral("waveformSizePicker"));
    const std::pair<voice::WaveformWindowStyle, const char16_t*> sizes[] = {
        {voice::WaveformWindowStyle::compact, u"紧凑"},
        {voice::WaveformWindowStyle::normal, u"正常"},
        {voice::WaveformWindowStyle::large, u"大"}};
    for (const auto& [style, name] : sizes)
        m_size->addItem(QString::fromUtf16(name), voice::rawValue(style).toString());
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        if (auto v = voice::waveformWindowStyleFromRaw(m_size->itemData(index).toString()))
            m_preferences.setWaveformWindowStyle(*v);
    });
    m_color = picker(QStringLiteral("waveform.window.color"), windowForm, m_block);
    m_color->setObjectName(QStringLiteral("waveformColorPicker"));
    m_color->setIconSize(QSize(24, 16));
    for (voice::WaveformWindowColorStyle style : voice::allWaveformWindowColorStyles)
        m_color->addItem(swatch(style, secondaryColor(palette())), voice::displayName(style),
                         voice::rawValue(style).toString());
    connect(m_color, &QComboBox::activated, this, [this](int index) {
        if (auto v = voice::waveformWindowColorStyleFromRaw(m_color->itemData(index).toString()))
            m_preferences.setWaveformWindowColorStyle(*v);
    });
    block->addLayout(windowForm);
    block->addWidget(divider(m_block));

    auto* testLabel = textLabel(localized(u"permission.test"), m_block);
    setTextColor(testLabel, secondaryColor(palette()));
    block->addWidget(testLabel);
    auto makeTest = [this](const QString& symbol, const QString& key, const QString& name) {
        auto* button = new QPushButton(settingsSymbolIcon(symbol, palette().color(QPalette::ButtonText), 14),
                                       localized(key), m_block);
        button->setObjectName(name);
        button->setToolTip(localized(key));
        button->setAutoDefault(false);
        nameAfterText(button);
        return button;
    };
    m_micTest = makeTest(QStringLiteral("mic.circle.fill"), QStringLiteral("test.microphone.permission"),
                         QStringLiteral("microphoneTestButton"));
    m_toolbarTest = makeTest(QStringLiteral("play.circle.fill"), QStringLiteral("test.show.toolbar"),
                             QStringLiteral("toolbarTestButton"));
    m_cleanup = makeTest(QStringLiteral("xmark.circle.fill"), QStringLiteral("cleanup.toolbar.window"),
                         QStringLiteral("cleanupToolbarButton"));
    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(12);
    testRow->addWidget(m_micTest);
    testRow->addWidget(m_toolbarTest);
    testRow->addStretch(1);
    block->addLayout(testRow);
    block->addWidget(m_cleanup, 0, Qt::AlignLeft);
    connect(m_micTest, &QPushButton::clicked, m_tests, &PermissionAndToolbarTests::testMicrophonePermission);
    connect(m_toolbarTest, &QPushButton::clicked, m_tests, &PermissionAndToolbarTests::testShowToolbar);
    connect(m_cleanup, &QPushButton::clicked, m_tests, &PermissionAndToolbarTests::cleanup);
    voiceColumn->addWidget(m_block);

    // Kept as a member because buildFooter() later adds the long footer here, below the short one.
    m_footerLayout = new QVBoxLayout;
    m_footerLayout->setSpacing(8);
    m_shortFooter = textLabel(localized(u"启用后可通过快捷键进行语音输入"), voiceGroup, 9);
    m_shortFooter->setObjectName(QStringLiteral("voiceInputShortFooter"));
    setTextColor(m_shortFooter, secondaryColor(palette()));
    m_footerLayout->addWidget(m_shortFooter);
    voiceColumn->addLayout(m_footerLayout);
    page->addWidget(voiceGroup);

    auto* languageGroup = new QGroupBox(localized(u"language"), this);
    auto* languageColumn = new QVBoxLayout(languageGroup);
    auto* interfaceForm = new QFormLayout;
    m_language = picker(QStringLiteral("default.language"), interfaceForm, languageGroup);
    m_language->setObjectName(QStringLiteral("interfaceLanguagePicker"));
    for (preferences::SupportedLanguage language : preferences::allSupportedLanguages)
        m_language->addItem(preferences::displayName(language).toString(), preferences::rawValue(language).toString());
    connect(m_language, &QComboBox::activated, this,
            [this](int index) { chooseInterfaceLanguage(m_language->itemData(index).toString()); });
    languageColumn->addLayout(interfaceForm);
    auto* languageFooter = textLabel(localized(u"language.description"), languageGroup, 9);
    setTextColor(languageFooter, secondaryColor(palette()));
    languageColumn->addWidget(languageFooter);
    page->addWidget(languageGroup);
    page->addStretch(1);

    // Lets in the keys that something on this page shows; the prefix stands for the waveform
    // window's settings. A new control needs its key covered here, or a change made elsewhere
    // won't appear until some other refresh.
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"enableVoiceInput" || key == u"voiceInputShortcutKeyCode" ||
            key == u"voiceInputShortcutModifiers" || key == u"voiceInputLanguage" || key == u"defaultLanguage" ||
            key.startsWith(u"waveformWindow"))
            refresh();
    });
    // The note about the desktop's shortcut depends on the binding as well, which can change
    // without any setting changing.
    if (m_hooks.desktopShortcut)
        connect(m_hooks.desktopShortcut, &platform::DesktopShortcutStatus::changed, this, &QuickSettingsTab::refresh);
    refresh();
}

// Stores the choice first, so that it is already in the preferences when the localization manager
// is told of it.
void QuickSettingsTab::chooseInterfaceLanguage(const QString& code)
{
    m_preferences.setDefaultLanguage(code);
    m_localization.setCurrentLanguage(code);
}

// Shows one of two footers: a single line while voice input is off, or the long one with
// description, permission rows and hints while it is on. The long one is built again at each
// switching on, so it comes with a new PermissionStatusView that reads the permissions afresh when
// shown.
void QuickSettingsTab::buildFooter()
{
    const bool enabled = m_preferences.enableVoiceInput();
    m_shortFooter->setVisible(!enabled);
    if (!enabled) {
        // Its children go with it, so m_permissions, m_fnHint, m_controlHints and
        // m_currentShortcut must not be used until the next build; refresh() tests m_longFooter
        // before it touches them.
        delete m_longFooter;
        return;
    }
    // This runs at every refresh, so an existing footer is kept; otherwise another would be added
    // below it each time.
    if (m_longFooter)
        return;
    auto* footer = new QWidget(m_shortFooter->parentWidget());
    footer->setObjectName(QStringLiteral("voiceInputFooter"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* description = textLabel(localized(u"voice.input.description"), footer, 9);
    column->addWidget(description);
    m_permissions = new PermissionStatusView(m_hooks, footer);
    column->addWidget(m_permissions);
    m_fnHint = hintRow(QStringLiteral("info.circle.fill"), systemOrange(), localized(u"fn.key.hint"), footer);
    m_fnHint->setObjectName(QStringLiteral("fnKeyHint"));
    m_fnHint->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_fnHint);
    m_controlHints = new QWidget(footer);
    m_controlHints->setObjectName(QStringLiteral("controlKeyHints"));
    auto* control = new QVBoxLayout(m_controlHints);
    control->setContentsMargins(0, 4, 0, 0);
    control->setSpacing(8);
    control->addWidget(hintRow(QStringLiteral("checkmark.circle.fill"), systemGreen(),
                               localized(u"推荐：单独按左Control键是一个很好的选择，不容易与其他应用冲突。"),
                               m_controlHints));
    control->addWidget(hintRow(QStringLiteral("info.circle.fill"), systemBlue(),
                               localized(u"使用说明：\n• 单独按下左Control键开始录音\n• "
                                         u"如果同时按了其他键（如Ctrl+C），不会触发录音\n• "
                                         u"松开Control键后自动识别并插入文本"),
                               m_controlHints));
    column->addWidget(m_controlHints);
    m_currentShortcut = textLabel(QString(), footer, 9);
    m_currentShortcut->setObjectName(QStringLiteral("currentShortcutLine"));
    m_currentShortcut->setContentsMargins(0, 4, 0, 0);
    setTextColor(m_currentShortcut, secondaryColor(palette()));
    column->addWidget(m_currentShortcut);
    m_longFooter = footer;
    m_footerLayout->addWidget(footer);
}

void QuickSettingsTab::refresh()
{
    const bool enabled = m_preferences.enableVoiceInput();
    {
        // Without the blocker setChecked() would emit toggled and write the value just read back
        // to the preferences.
        const QSignalBlocker block(m_enable);
        m_enable->setChecked(enabled);
    }
    m_block->setVisible(enabled);
    const auto select = [](QComboBox* combo, const QString& raw) {
        const QSignalBlocker block(combo);
        // findData() gives -1 for a value that isn't in the list, and the box then shows no
        // choice; the stored value stays untouched.
        combo->setCurrentIndex(combo->findData(raw));
    };
    const QString language = m_preferences.voiceInputLanguage();
    select(m_recognition, language);
    m_autoHint->setVisible(language == u"auto");
    select(m_position, voice::rawValue(m_preferences.waveformWindowPosition()).toString());
    select(m_size, voice::rawValue(m_preferences.waveformWindowStyle()).toString());
    select(m_color, voice::rawValue(m_preferences.waveformWindowColorStyle()).toString());
    select(m_language, m_preferences.defaultLanguage());
    // The note compares two sides, the desktop's binding and the shortcut stored here. Without the
    // hook, or with an empty note, the label is hidden and takes no room.
    const QString note =
        m_hooks.desktopShortcut ? settings::desktopShortcutNote(m_hooks.desktopShortcut->binding(),
                                                      m_preferences.voiceInputShortcutKeyCode(),
                                                      m_preferences.voiceInputShortcutModifiers())
                                : QString();
    m_desktopNote->setText(note);
    m_desktopNote->setAccessibleName(note);
    m_desktopNote->setVisible(!note.isEmpty());

    // Must come before the block below, which fills labels that buildFooter() makes.
    buildFooter();
    if (m_longFooter) {
        const quint16 keyCode = m_preferences.voiceInputShortcutKeyCode();
        // The two hints exclude each other: key code 63 shows the fn hint, 65535 the Control
        // hints, and any other code neither.
        m_fnHint->setVisible(keyCode == 63);
        m_controlHints->setVisible(keyCode == 65535);
        m_currentShortcut->setText(preferences::localizedFormat(
            u"当前快捷键：%@", {voice::shortcutText(keyCode, m_preferences.voiceInputShortcutModifiers())}));
        m_currentShortcut->setAccessibleName(m_currentShortcut->text());
    }
}

} // namespace tarno::settings
