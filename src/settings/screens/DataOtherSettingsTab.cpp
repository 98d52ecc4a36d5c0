/*
 * Builds a settings page of three group boxes, with the outside services it needs held in m_hooks.
 * The constructor moves the caller's hooks into that member first, and both the history view and
 * the support link work from it. A click on the About row runs openAbout(), which keeps at most
 * one dialog alive and lets it delete itself.
 */
#include "settings/screens/DataOtherSettingsTab.h"

#include "platform/SystemColors.h"
#include "preferences/BundleInfo.h"
#include "preferences/L10n.h"
#include "settings/SettingsLinks.h"
#include "settings/screens/AboutView.h"
#include "settings/screens/SettingsStyle.h"
#include "voice/screens/HistoryRecordManagementView.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarno::settings {

using preferences::localized;

namespace {

// A plain row button: symbol, text, then a trailing symbol.
QPushButton* rowButton(const QString& symbol, const QString& text, const QString& trailing, QWidget* parent)
{
    // The button has no text of its own; labels in its inner layout show it. So the accessible
    // name has to be set from text, and the minimum height makes room for the row, because
    // QPushButton sizes itself from its own text and icon, not from a layout inside it.
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(symbolLabel(symbol, systemBlue(), 16, button));
    row->addWidget(textLabel(text, button));
    row->addStretch(1);
    row->addWidget(symbolLabel(trailing, secondaryColor(button->palette()), 10, button));
    button->setMinimumHeight(32);
    return button;
}

} // namespace

DataOtherSettingsTab::DataOtherSettingsTab(SettingsHooks hooks, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("dataOtherSettingsTab"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 16, 20, 16);
    page->setSpacing(16);

    auto* history = new QGroupBox(localized(u"历史记录"), this);
    auto* historyColumn = new QVBoxLayout(history);
    // Without a history hook the group still appears, holding just its footer.
    if (m_hooks.history)
        historyColumn->addWidget(new voice::HistoryRecordManagementView(*m_hooks.history, {}, history));
    auto* historyFooter = textLabel(localized(u"管理语音输入历史记录"), history, 9);
    setTextColor(historyFooter, secondaryColor(palette()));
    historyColumn->addWidget(historyFooter);
    page->addWidget(history);

    auto* about = new QGroupBox(localized(u"about"), this);
    auto* aboutColumn = new QVBoxLayout(about);
    m_aboutButton = rowButton(QStringLiteral("info.circle.fill"), localized(u"about"), QStringLiteral("chevron.right"), about);
    m_aboutButton->setObjectName(QStringLiteral("aboutButton"));
    connect(m_aboutButton, &QPushButton::clicked, this, &DataOtherSettingsTab::openAbout);
    aboutColumn->addWidget(m_aboutButton);
    page->addWidget(about);

    auto* support = new QGroupBox(localized(u"支持与推荐"), this);
    auto* supportColumn = new QVBoxLayout(support);
    m_support = rowButton(QStringLiteral("questionmark.circle.fill"), localized(u"官方支持页"),
                          QStringLiteral("arrow.up.right.square"), support);
    m_support->setObjectName(QStringLiteral("supportLink"));
    // The address is tested at the click and the hook may be unset; if either check fails, the
    // click has no effect.
    connect(m_support, &QPushButton::clicked, this, [this] {
        const QUrl url(supportPageURL());
        if (isOpenableLink(url) && m_hooks.openLink)
            m_hooks.openLink(url);
    });
    supportColumn->addWidget(m_support);
    page->addWidget(support);
    page->addStretch(1);
}

void DataOtherSettingsTab::openAbout()
{
    // The QPointer turns null once the closed dialog is deleted, so the next call opens a fresh
    // one. Until then a repeated call is ignored.
    if (m_about)
        return;
    auto* view = new AboutView(preferences::mainBundleInfo(), this);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowModality(Qt::WindowModal);
    m_about = view;
    // open() returns at once, unlike exec(), so the dialog has to live on the heap and its
    // deletion is left to WA_DeleteOnClose.
    view->open();
}

} // namespace tarno::settings
