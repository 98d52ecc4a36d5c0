#include "settings/screens/SettingsView.h"

#include "ai/OllamaService.h"
#include "ai/screens/AIModelSettingsTab.h"
#include "meeting/DiarizationServiceManager.h"
#include "preferences/BundleInfo.h"
#include "preferences/L10n.h"
#include "settings/screens/DataOtherSettingsTab.h"
#include "settings/screens/EmailSettingsTab.h"
#include "settings/screens/MeetingRecordingSettingsTab.h"
#include "settings/screens/QuickSettingsTab.h"
#include "settings/screens/SettingsStyle.h"
#include "settings/screens/TabBar.h"
#include "platform/screens/WheelGuard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarno::settings {

using preferences::localized;

SettingsView::SettingsView(preferences::UserPreferences& preferences,
                           preferences::LocalizationManager& localization, SettingsHooks hooks,
                           QVariantMap bundleInfo, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_localization(localization), m_hooks(std::move(hooks)),
      m_dismiss(std::move(dismiss))
{
    installWheelGuard();
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(localized(u"settings.title"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("settingsNavigation"));
    outer->addWidget(m_stack);

    auto* root = new QWidget(m_stack);
    root->setMinimumSize(640, 580);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(20, 10, 12, 0);
    auto* title = textLabel(localized(u"settings.title"), root, 0, QFont::DemiBold);
    title->setObjectName(QStringLiteral("settingsTitle"));
    title->setAlignment(Qt::AlignCenter);
    titleBar->addSpacing(80);
    titleBar->addWidget(title, 1);
    m_done = new QPushButton(localized(u"settings.done"), root);
    m_done->setObjectName(QStringLiteral("settingsDone"));
    m_done->setDefault(true);
    m_done->setMinimumWidth(80);
    nameAfterText(m_done);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    titleBar->addWidget(m_done);
    column->addLayout(titleBar);

    m_tabBar = new TabBar(SettingsTab::quick, root);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(20, 20, 20, 12);
    barRow->addWidget(m_tabBar);
    column->addLayout(barRow);
    auto* divider = new QFrame(root);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    m_scroll = new QScrollArea(root);
    m_scroll->setObjectName(QStringLiteral("settingsTabScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_scroll, 1);

    auto* footerBar = new QWidget(root);
    footerBar->setAutoFillBackground(true);
    auto* footerRow = new QHBoxLayout(footerBar);
    footerRow->setContentsMargins(0, 8, 0, 8);
    const QString version = preferences::appDisplayName(bundleInfo) + u' ' +
                            preferences::appVersionString(bundleInfo) + u' ' + u'(' +
                            preferences::appBuildNumber(bundleInfo) + u')';
    m_footer = textLabel(localized(version), footerBar, 8);
    m_footer->setObjectName(QStringLiteral("settingsFooter"));
    m_footer->setAlignment(Qt::AlignCenter);
    m_footer->setAccessibleName(m_footer->text());
    setTextColor(m_footer, tertiaryColor(palette()));
    footerRow->addWidget(m_footer);
    column->addWidget(footerBar);
    m_stack->addWidget(root);

    connect(m_tabBar, &TabBar::selectedTabChanged, this, &SettingsView::selectTab);
    m_content = makeTab(SettingsTab::quick);
    m_scroll->setWidget(m_content);
}

void SettingsView::selectTab(SettingsTab tab)
{
    if (tab == m_selected)
        return;
    m_selected = tab;
    m_tabBar->select(tab);
    delete m_scroll->takeWidget();
    m_content = makeTab(tab);
    m_scroll->setWidget(m_content);
}

QWidget* SettingsView::makeTab(SettingsTab tab)
{
    QWidget* view = nullptr;
    switch (tab) {
    case SettingsTab::quick:
        view = new QuickSettingsTab(m_preferences, m_localization, m_hooks);
        break;
    case SettingsTab::aiModel: {
        ai::AIModelSettingsHooks hooks = ai::AIModelSettingsTab::sharedHooks();
        QPointer<SettingsView> self(this);
        hooks.push = [self](const QString& title, QWidget* page, QSize minimumSize,
                            std::function<void()> back) {
            if (self)
                self->push(title, page, minimumSize, std::move(back));
        };
        view = new ai::AIModelSettingsTab(m_preferences, ai::OllamaService::shared(), std::move(hooks));
        break;
    }
    case SettingsTab::meeting:
        view = new MeetingRecordingSettingsTab(m_preferences, meeting::DiarizationServiceManager::shared());
        break;
    case SettingsTab::email:
        view = new EmailSettingsTab(m_preferences);
        break;
    case SettingsTab::data:
        view = new DataOtherSettingsTab(m_hooks);
        break;
    }
    // Return belongs to Done in the whole sheet.
    for (QPushButton* button : view->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    return view;
}

void SettingsView::push(const QString& title, QWidget* page, QSize minimumSize, std::function<void()> back)
{
    auto* frame = new QWidget(m_stack);
    frame->setObjectName(QStringLiteral("pushedPage"));
    frame->setMinimumSize(minimumSize.boundedTo(QSize(800, 600)));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    const QString backTitle = QStringLiteral("‹ ") + rawValue(m_selected).toString();
    auto* backButton = new QPushButton(backTitle, frame);
    backButton->setObjectName(QStringLiteral("backButton"));
    backButton->setFlat(true);
    backButton->setAutoDefault(false);
    nameAfterText(backButton);
    bar->addWidget(backButton);
    bar->addStretch(1);
    auto* heading = textLabel(title, frame, 0, QFont::DemiBold);
    heading->setWordWrap(false);
    bar->addWidget(heading);
    bar->addStretch(1);
    bar->addSpacing(backButton->sizeHint().width());
    column->addLayout(bar);
    page->setParent(frame);
    column->addWidget(page, 1);
    for (QPushButton* button : page->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    connect(backButton, &QPushButton::clicked, this, [this, back = std::move(back)] {
        pop();
        if (back)
            back();
    });
    m_stack->addWidget(frame);
    m_stack->setCurrentWidget(frame);
}

void SettingsView::pop()
{
    if (m_stack->count() <= 1)
        return;
    QWidget* top = m_stack->widget(m_stack->count() - 1);
    m_stack->removeWidget(top);
    top->deleteLater();
    m_stack->setCurrentIndex(m_stack->count() - 1);
}

} // namespace tarno::settings
