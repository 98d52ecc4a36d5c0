/*
 * Shows checkable tiles for the recognition language and keeps them in step with UserPreferences.
 * A user's choice travels from a tile's toggled signal to setVoiceInputLanguage(), and
 * settingChanged brings it back to refresh(), which restyles the tiles. m_refreshing separates the
 * two directions: while it is set, check changes made by the code are not stored.
 */
#include "settings/screens/LanguageSelectionStep.h"

#include "preferences/UserPreferences.h"
#include "settings/screens/SettingsStyle.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::settings {
namespace {

// raw is what gets stored and what refresh() compares with; name is just shown on the tile.
struct Choice
{
    const char16_t* raw;
    const char16_t* name;
};
// The size has to match m_tiles, which the constructor fills by the same index. The order here is
// also the order in the grid.
constexpr std::array<Choice, 6> kChoices{{{u"auto", u"自动检测"},
                                          {u"zh", u"中文"},
                                          {u"en", u"英文"},
                                          {u"yue", u"粤语"},
                                          {u"ja", u"日文"},
                                          {u"ko", u"韩文"}}};

} // namespace

LanguageSelectionStep::LanguageSelectionStep(preferences::UserPreferences& preferences, QWidget* parent)
    : QWidget(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("languageSelectionStep"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    addPageHeader(layout, QStringLiteral("globe"), QStringLiteral("onboarding.select.language.title"),
                  QStringLiteral("onboarding.select.language.description"), this);
    // The tiles answer to their checked state, so a click, the keyboard and
    // an assistive tool's toggle action all store the same choice.
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(40, 0, 40, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    for (std::size_t i = 0; i < kChoices.size(); ++i) {
        const QString raw = QString::fromUtf16(kChoices[i].raw);
        auto* tile = new QPushButton(QString::fromUtf16(kChoices[i].name), this);
        tile->setObjectName(QStringLiteral("languageTile_") + raw);
        tile->setProperty("rawValue", raw);
        tile->setCheckable(true);
        tile->setAutoDefault(false);
        tile->setMinimumHeight(40);
        tile->setCursor(Qt::PointingHandCursor);
        nameAfterText(tile);
        m_group->addButton(tile);
        // In an exclusive group one choice toggles two tiles: the old one to false, which is
        // ignored, and the new one to true, which is stored. Clicking the tile that is already
        // checked emits nothing.
        connect(tile, &QPushButton::toggled, this, [this, raw](bool checked) {
            if (checked && !m_refreshing)
                m_preferences.setVoiceInputLanguage(raw);
        });
        // Two columns, filled row by row: index 3 (yue) lands in row 3 / 2 = 1, column 3 % 2 = 1.
        grid->addWidget(tile, int(i / 2), int(i % 2));
        m_tiles[i] = tile;
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"voiceInputLanguage")
            refresh();
    });
    refresh();
}

void LanguageSelectionStep::refresh()
{
    const QString current = m_preferences.voiceInputLanguage();
    const QColor accent = accentColor(palette());
    m_refreshing = true;
    // A stored value no tile stands for ("nospeech") leaves none checked,
    // which an exclusive group would refuse.
    m_group->setExclusive(false);
    for (QPushButton* tile : m_tiles) {
        const bool selected = tile->property("rawValue").toString() == current;
        tile->setChecked(selected);
        tile->setIcon(selected ? settingsSymbolIcon(QStringLiteral("checkmark"), accent, 14) : QIcon());
        tile->setLayoutDirection(Qt::RightToLeft); // the check mark at the trailing edge
        // Both fills are about one tenth opaque: alpha 26 of 255 for the grey is close to the
        // accent's 0.1. HexArgb keeps that alpha in the style sheet, where a plain name() would
        // drop it.
        const QColor fill = selected ? [&] { QColor c = accent; c.setAlphaF(0.1); return c; }() : QColor(128, 128, 128, 26);
        tile->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; border: none;"
                                           " border-radius: 8px; background: %1; }")
                                .arg(fill.name(QColor::HexArgb)));
    }
    // Turned back on so that the next click unchecks the former tile by itself.
    m_group->setExclusive(true);
    m_refreshing = false;
}

} // namespace tarno::settings
