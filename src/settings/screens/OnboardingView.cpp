/*
 * Runs the first-run wizard window and keeps its page and button bar in step with an
 * OnboardingModel. Clicks go to the model, which answers with currentStepChanged or
 * buttonBarChanged; the view then rebuilds the page or rereads the bar. One page exists at a time,
 * so whatever must outlive a page has to sit in the model or the preferences. The constructor
 * calls buildPage() and refreshButtons() once by hand, as the connections only cover later
 * changes.
 */
#include "settings/screens/OnboardingView.h"

#include "preferences/L10n.h"
#include "settings/screens/AIConfigurationStep.h"
#include "settings/screens/LanguageSelectionStep.h"
#include "settings/screens/ModelDownloadStep.h"
#include "settings/screens/SettingsHooks.h"
#include "settings/screens/SettingsStyle.h"
#include "settings/screens/ShortcutSetupStep.h"
#include "settings/screens/UsageGuideStep.h"
#include "platform/screens/WheelGuard.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tarno::settings {
namespace {

// Dots are filled up to and including the current step: at step 2, dots 0, 1 and 2 take the accent
// colour and the rest a faint gray. It reads the model while painting and listens to no signal, so
// its owner must call update() after a step change.
class PageIndicator final : public QWidget
{
public:
    PageIndicator(const OnboardingModel& model, QWidget* parent) : QWidget(parent), m_model(model)
    {
        setObjectName(QStringLiteral("pageIndicator"));
        // Five 8 px dots and four 8 px gaps make 72 px, which matches the 16 px step in
        // paintEvent(): the fifth dot starts at 64 and ends at 72. The loop there runs to
        // kPageCount, so a new page count needs a new width here.
        setFixedSize(5 * 8 + 4 * 8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor gray(128, 128, 128);
        gray.setAlphaF(0.3);
        for (int i = 0; i < OnboardingModel::kPageCount; ++i) {
            painter.setBrush(i <= m_model.currentStep() ? accentColor(palette()) : gray);
            painter.drawEllipse(QRectF(i * 16, 0, 8, 8));
        }
    }

private:
    const OnboardingModel& m_model;
};

} // namespace

OnboardingView::OnboardingView(OnboardingServices services, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(new OnboardingModel(std::move(services), std::move(dismiss), this))
{
    setObjectName(QStringLiteral("onboardingView"));
    installWheelGuard();
    setFixedSize(kSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 30, 0, 0);
    layout->setSpacing(0);
    m_indicator = new PageIndicator(*m_model, this);
    layout->addWidget(m_indicator, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("onboardingPages"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 20, 20, 20);
    m_previous = new QPushButton(preferences::localized(u"onboarding.previous"), this);
    m_previous->setObjectName(QStringLiteral("onboardingPrevious"));
    m_previous->setAutoDefault(false);
    nameAfterText(m_previous);
    bar->addWidget(m_previous);
    bar->addStretch(1);
    m_skip = new QPushButton(preferences::localized(u"onboarding.skip"), this);
    m_skip->setObjectName(QStringLiteral("onboardingSkip"));
    m_skip->setAutoDefault(false);
    nameAfterText(m_skip);
    bar->addWidget(m_skip);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("onboardingPrimary"));
    m_primary->setAutoDefault(false);
    m_primary->setMinimumSize(110, 34);
    QFont large = m_primary->font();
    large.setWeight(QFont::DemiBold);
    m_primary->setFont(large);
    bar->addWidget(m_primary);
    layout->addLayout(bar);

    connect(m_previous, &QPushButton::clicked, m_model, &OnboardingModel::previous);
    connect(m_skip, &QPushButton::clicked, m_model, &OnboardingModel::skip);
    connect(m_primary, &QPushButton::clicked, m_model, &OnboardingModel::primary);
    connect(m_model, &OnboardingModel::buttonBarChanged, this, &OnboardingView::refreshButtons);
    connect(m_model, &OnboardingModel::currentStepChanged, this, [this] {
        m_indicator->update();
        buildPage();
    });
    buildPage();
    refreshButtons();
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; only a show made by the program prepares the model again.
    if (!event->spontaneous())
        m_model->prepareOnShow();
}

void OnboardingView::buildPage()
{
    OnboardingModel& model = *m_model;
    preferences::UserPreferences& prefs = model.preferences();
    QWidget* page = nullptr;
    switch (model.currentStep()) {
    case 1:
        page = new ShortcutSetupStep(prefs, SettingsHooks::shared().desktopShortcut);
        break;
    case 2:
        page = new ModelDownloadStep(model);
        break;
    case 3:
        // The step reports through this callback whether its configuration is usable. The model
        // keeps the answer, because the page is gone after the next change of step.
        page = new AIConfigurationStep(prefs, [this](bool usable) { m_model->setAiConfigHasAPIKey(usable); });
        break;
    case 4:
        page = new UsageGuideStep(prefs);
        break;
    // Step 0, and any value without a case, shows the language page.
    default:
        page = new LanguageSelectionStep(prefs);
        break;
    }
    // takeWidget() hands ownership back, so the old page is deleted here; on the first call it
    // returns null and the delete does nothing. A fade still running ends with its page, since
    // effect and animation are both the page's children.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(page);
    m_page = page;
    auto* fade = new QGraphicsOpacityEffect(page);
    fade->setOpacity(0.0);
    page->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", page);
    animation->setDuration(180);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The effect costs a repaint of the whole page per frame; drop it after.
    connect(animation, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingView::refreshButtons()
{
    const OnboardingModel::ButtonBar bar = m_model->buttonBar();
    m_previous->setVisible(bar.previous);
    m_skip->setVisible(bar.skip);
    m_primary->setText(preferences::localized(bar.primaryKey));
    m_primary->setEnabled(bar.primaryEnabled);
    nameAfterText(m_primary);
}

} // namespace tarno::settings
