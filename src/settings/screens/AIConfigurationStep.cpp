/*
 * Lays out the page for choosing an AI provider and entering its key, while AIConfigurationModel
 * holds the state. Tile clicks and key edits go to the model, and its changed signal runs
 * refresh(), which copies the model's state back into the widgets. A stored key takes the same way
 * once the preferences have loaded it.
 */
#include "settings/screens/AIConfigurationStep.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "settings/AIConfigurationModel.h"
#include "settings/SettingsLinks.h"
#include "settings/screens/ServiceOptionButton.h"
#include "settings/screens/SettingsStyle.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarno::settings {

using preferences::localized;

// The model is created in the initialiser list because the connections in the body need it. It is
// a child of this widget and takes over the callback.
AIConfigurationStep::AIConfigurationStep(preferences::UserPreferences& preferences,
                                         std::function<void(bool)> onAPIKeyChanged, QWidget* parent)
    : QWidget(parent), m_preferences(preferences),
      m_model(new AIConfigurationModel(preferences, std::move(onAPIKeyChanged), this))
{
    setObjectName(QStringLiteral("aiConfigurationStep"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 20, 40, 20);
    layout->setSpacing(16);
    addPageHeader(layout, QStringLiteral("brain.head.profile"), QStringLiteral("onboarding.ai.config.title"), {},
                  this);

    QColor orange = systemOrange();
    // Only the box behind the text is made faint; the symbol below asks for the colour again and
    // keeps it at full strength.
    orange.setAlphaF(0.1);
    QWidget* benefit = roundedBox(orange, 8, this);
    auto* benefitRow = new QHBoxLayout(benefit);
    benefitRow->setContentsMargins(20, 12, 20, 12);
    benefitRow->setSpacing(8);
    benefitRow->addWidget(symbolLabel(QStringLiteral("sparkles"), systemOrange(), 16, benefit));
    benefitRow->addWidget(textLabel(localized(u"onboarding.ai.config.benefit"), benefit), 1);
    layout->addWidget(benefit);

    auto* providers = new QVBoxLayout;
    providers->setSpacing(12);
    auto* selectLabel = textLabel(localized(u"onboarding.ai.config.select.service"), this);
    setTextColor(selectLabel, secondaryColor(palette()));
    providers->addWidget(selectLabel);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    for (ai::AIProtocolType type : AIConfigurationModel::offeredProviders) {
        // The third argument is true for the DashScope tile alone. The click handler copies type,
        // so each tile goes on selecting its own provider after the loop has ended.
        auto* tile = new ServiceOptionButton(type, false, type == ai::AIProtocolType::dashScope,
                                             [this, type] { m_model->selectProvider(type); }, this);
        // Keeps a narrow window from squeezing a tile below the size its content asks for.
        tile->setMinimumSize(tile->sizeHint());
        m_tiles << tile;
        tiles->addWidget(tile);
    }
    tiles->addStretch(1);
    providers->addLayout(tiles);
    layout->addLayout(providers);

    // The label, the link and the field share one parent widget, so refresh() can show or hide
    // them in a single call.
    m_keySection = new QWidget(this);
    m_keySection->setObjectName(QStringLiteral("apiKeySection"));
    auto* keyColumn = new QVBoxLayout(m_keySection);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(12);
    auto* keyRow = new QHBoxLayout;
    auto* keyLabel = textLabel(localized(u"onboarding.ai.config.api.key"), m_keySection);
    setTextColor(keyLabel, secondaryColor(palette()));
    keyRow->addWidget(keyLabel);
    keyRow->addStretch(1);
    m_link = new QPushButton(settingsSymbolIcon(QStringLiteral("link"), systemBlue(), 11),
                             localized(u"onboarding.ai.config.apply.link"), m_keySection);
    m_link->setObjectName(QStringLiteral("apiKeyLink"));
    m_link->setFlat(true);
    // In a dialog, push buttons are auto-default, and Return pressed in the key field could then
    // open the link.
    m_link->setAutoDefault(false);
    m_link->setCursor(Qt::PointingHandCursor);
    setTextColor(m_link, systemBlue());
    nameAfterText(m_link);
    connect(m_link, &QPushButton::clicked, this, &AIConfigurationStep::openAPIKeyPage);
    keyRow->addWidget(m_link);
    keyColumn->addLayout(keyRow);
    m_keyField = new QLineEdit(m_keySection);
    m_keyField->setObjectName(QStringLiteral("apiKeyField"));
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(localized(u"onboarding.ai.config.api.key.placeholder"));
    m_keyField->setAccessibleName(localized(u"onboarding.ai.config.api.key"));
    // textEdited follows the user's typing but not setText(), so the text that refresh() fills in
    // is not sent back to the model as an edit.
    connect(m_keyField, &QLineEdit::textEdited, m_model, &AIConfigurationModel::setApiKey);
    // Comes on Return or when the field loses focus, so the model learns that typing has ended
    // apart from each single change.
    connect(m_keyField, &QLineEdit::editingFinished, m_model, &AIConfigurationModel::finishKeyEdit);
    keyColumn->addWidget(m_keyField);
    layout->addWidget(m_keySection);

    auto* hint = textLabel(localized(u"onboarding.ai.config.skip.hint"), this, 9);
    hint->setAlignment(Qt::AlignCenter);
    setTextColor(hint, tertiaryColor(palette()));
    layout->addWidget(hint);
    layout->addStretch(1);

    connect(m_model, &AIConfigurationModel::changed, this, &AIConfigurationStep::refresh);
    // Sets the first selection and visibility, as no change of the model may have been signalled
    // yet.
    refresh();
    // A returning user's stored key arrives from the key store after start-up.
    m_preferences.whenApiKeysLoaded(this, [this] { m_model->loadExistingConfiguration(); });
}

void AIConfigurationStep::refresh()
{
    // Every tile is compared anew, so selecting one provider also clears the mark on the one
    // before it.
    for (ServiceOptionButton* tile : m_tiles)
        tile->setSelected(tile->protocolType() == m_model->selectedProtocolType());
    m_keySection->setVisible(m_model->isKeySectionShown());
    m_link->setVisible(m_model->isLinkShown());
    // Written only when different, since setText() moves the cursor to the end and would disturb
    // someone typing in the middle of the key.
    if (m_keyField->text() != m_model->apiKey())
        m_keyField->setText(m_model->apiKey());
}

void AIConfigurationStep::openAPIKeyPage()
{
    const QUrl url(AIConfigurationModel::aliyunAPIKeyURL());
    // An address that fails the test is ignored silently, and the click then has no effect.
    if (isOpenableLink(url))
        QDesktopServices::openUrl(url);
}

} // namespace tarno::settings
