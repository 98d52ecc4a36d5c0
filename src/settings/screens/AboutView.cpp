/*
 * Lays out a fixed-size dialog once, in its constructor, as three bands: a centred header, a
 * scrolling body and a bottom bar with the confirming button. The version text comes from the
 * bundleInfo map passed in, the other texts mostly from localized(). Nothing is refreshed later,
 * so the dialog keeps the texts and bundle values of the moment it was created. Clicks lead out in
 * two ways: the link goes through the shared SettingsHooks, and the button ends the dialog with
 * accept().
 */
#include "settings/screens/AboutView.h"

#include "platform/SystemColors.h"
#include "preferences/BundleInfo.h"
#include "preferences/L10n.h"
#include "settings/SettingsLinks.h"
#include "settings/screens/SettingsHooks.h"
#include "settings/screens/SettingsStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace tarno::settings {

using preferences::localized;

AboutView::AboutView(const QVariantMap& bundleInfo, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutView"));
    setWindowTitle(localized(u"about"));
    setFixedSize(500, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 40, 0, 40);
    header->setSpacing(16);
    header->addWidget(symbolLabel(QStringLiteral("waveform.circle.fill"), systemBlue(), 80, this), 0, Qt::AlignHCenter);
    auto* name = textLabel(localized(u"app.name"), this, 26, QFont::Bold);
    name->setAlignment(Qt::AlignCenter);
    header->addWidget(name);
    // Version "2.1" and build "57" would give "2.1 (57)"; the format below then puts the localized
    // word for the version in front.
    const QString version = preferences::appVersionString(bundleInfo) + u' ' + u'(' +
                            preferences::appBuildNumber(bundleInfo) + u')';
    m_version = textLabel(preferences::localizedFormat(u"%@ %@", {localized(u"about.version"), version}), this, 11);
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setAccessibleName(m_version->text());
    setTextColor(m_version, secondaryColor(palette()));
    header->addWidget(m_version);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    // The scroll area is the one band with a stretch factor, so it takes the height that the
    // header and the bar leave of the 600 pixels, and it scrolls when long translations need more.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(40, 30, 40, 30);
    column->setSpacing(24);
    auto* developerHeading = textLabel(localized(u"about.developer"), body, 0, QFont::DemiBold);
    setTextColor(developerHeading, secondaryColor(palette()));
    column->addWidget(developerHeading);
    column->addWidget(textLabel(localized(u"about.developer.name"), body));
    auto* english = textLabel(localized(u"about.developer.name.en"), body);
    setTextColor(english, secondaryColor(palette()));
    column->addWidget(english);
    column->addWidget(divider(body));
    auto* websiteHeading = textLabel(localized(u"about.website"), body, 0, QFont::DemiBold);
    setTextColor(websiteHeading, secondaryColor(palette()));
    column->addWidget(websiteHeading);
    const QUrl site(makerWebsiteURL());
    m_website = new QPushButton(site.host() + site.path(), body);
    m_website->setObjectName(QStringLiteral("websiteLink"));
    m_website->setFlat(true);
    // A dialog makes its push buttons auto-default, and a focused one then takes the default role.
    // Turning that off here leaves Return to m_ok.
    m_website->setAutoDefault(false);
    m_website->setCursor(Qt::PointingHandCursor);
    m_website->setIcon(settingsSymbolIcon(QStringLiteral("arrow.up.right.square"), secondaryColor(palette()), 12));
    // Mirroring the button puts the icon after the text.
    m_website->setLayoutDirection(Qt::RightToLeft);
    setTextColor(m_website, systemBlue());
    nameAfterText(m_website);
    // site is captured by value because the local is gone by the time of a click. The hook is
    // looked up at the click, so one installed after the dialog was built is used; while it is
    // unset, a click does nothing.
    connect(m_website, &QPushButton::clicked, this, [site] {
        if (isOpenableLink(site) && SettingsHooks::shared().openLink)
            SettingsHooks::shared().openLink(site);
    });
    column->addWidget(m_website, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider(this));

    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 16, 20, 16);
    barRow->addStretch(1);
    m_ok = new QPushButton(localized(u"ok"), bar);
    m_ok->setObjectName(QStringLiteral("aboutOk"));
    m_ok->setDefault(true);
    m_ok->setMinimumWidth(80);
    nameAfterText(m_ok);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    barRow->addWidget(m_ok);
    layout->addWidget(bar);
}

} // namespace tarno::settings
