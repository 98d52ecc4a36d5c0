/*
 * Builds a guide page from two tinted boxes, one with a fixed tip and one with a language hint and
 * the current shortcut. The constructor creates the widgets and leaves the hint and the key plate
 * empty; refresh() fills them from the preferences. Later changes to the language or the shortcut
 * call refresh() again, so an open page stays current without being rebuilt.
 */
#include "settings/screens/UsageGuideStep.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "settings/ShortcutNames.h"
#include "voice/ShortcutKeys.h"
#include "settings/screens/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarno::settings {

using preferences::localized;

// Keeps a reference to preferences, which therefore has to outlive the page.
UsageGuideStep::UsageGuideStep(preferences::UserPreferences& preferences, QWidget* parent)
    : QWidget(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("usageGuideStep"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    addPageHeader(layout, QStringLiteral("lightbulb.fill"), QStringLiteral("onboarding.usage.guide.title"),
                  QStringLiteral("onboarding.usage.guide.description"), this);

    QColor orange = systemOrange();
    // The box uses the colour at 10 percent opacity, while its symbol below takes the full colour.
    orange.setAlphaF(0.1);
    QWidget* highlight = roundedBox(orange, 12, this);
    auto* highlightRow = new QHBoxLayout(highlight);
    highlightRow->setContentsMargins(20, 20, 20, 20);
    highlightRow->setSpacing(12);
    highlightRow->addWidget(symbolLabel(QStringLiteral("lightbulb.fill"), systemOrange(), 20, highlight));
    // The stretch of 1 gives the text the width left beside the symbol.
    highlightRow->addWidget(textLabel(localized(u"onboarding.usage.guide.highlight"), highlight), 1);
    layout->addWidget(highlight);

    QColor blue = systemBlue();
    blue.setAlphaF(0.1);
    QWidget* hintBox = roundedBox(blue, 12, this);
    auto* hintRow = new QHBoxLayout(hintBox);
    hintRow->setContentsMargins(20, 20, 20, 20);
    hintRow->setSpacing(12);
    hintRow->addWidget(symbolLabel(QStringLiteral("info.circle.fill"), systemBlue(), 20, hintBox));
    auto* hintColumn = new QVBoxLayout;
    hintColumn->setSpacing(8);
    // Created empty because its text depends on the chosen language; refresh() sets it.
    m_hint = textLabel(QString(), hintBox);
    m_hint->setObjectName(QStringLiteral("languageHint"));
    hintColumn->addWidget(m_hint);
    auto* shortcutRow = new QHBoxLayout;
    shortcutRow->setSpacing(6);
    auto* press = textLabel(localized(u"press.shortcut.to.start"), hintBox);
    press->setWordWrap(false);
    setTextColor(press, secondaryColor(palette()));
    shortcutRow->addWidget(press);
    QWidget* keys = roundedBox(withOpacity(secondaryColor(palette()), 0.1), 4, hintBox);
    // The layout belongs to the plate, so refresh() can use m_keys->parentWidget() as the parent
    // of each new label.
    m_keys = new QHBoxLayout(keys);
    m_keys->setContentsMargins(8, 4, 8, 4);
    m_keys->setSpacing(4);
    shortcutRow->addWidget(keys);
    // Takes up the spare width, so the prompt and the key plate stay together at the leading edge.
    shortcutRow->addStretch(1);
    hintColumn->addLayout(shortcutRow);
    hintRow->addLayout(hintColumn, 1);
    layout->addWidget(hintBox);
    layout->addStretch(1);

    // Whether voice input is enabled is not watched, because this page shows the shortcut either
    // way.
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"voiceInputLanguage" || key == u"voiceInputShortcutKeyCode" ||
            key == u"voiceInputShortcutModifiers")
            refresh();
    });
    // Fills the hint and the plate for the first time, so it needs both to exist already.
    refresh();
}

void UsageGuideStep::refresh()
{
    m_hint->setText(localized(languageHintKey(m_preferences.voiceInputLanguage())));
    // The accessible name is set along with the text, so it changes too when the language does.
    m_hint->setAccessibleName(m_hint->text());
    // Empties the plate before refilling it, otherwise each refresh would add another label. The
    // layout item and its widget are deleted separately because the item does not own the widget.
    while (QLayoutItem* item = m_keys->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One text in the desktop's form, "Alt+V".
    const QStringList parts{voice::shortcutText(m_preferences.voiceInputShortcutKeyCode(),
                                                m_preferences.voiceInputShortcutModifiers())};
    for (const QString& part : parts) {
        auto* key = textLabel(part, m_keys->parentWidget(), 12, QFont::Medium);
        // A shortcut such as "Alt+V" should stay on one line.
        key->setWordWrap(false);
        key->setAccessibleName(part);
        m_keys->addWidget(key);
    }
}

} // namespace tarno::settings
