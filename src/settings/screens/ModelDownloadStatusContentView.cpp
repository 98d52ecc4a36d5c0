/*
 * Shows one of three things, depending on a model presence check: a busy bar, a ready row or a
 * start button. The constructor builds them together, then starts the check, and the check's
 * change signal runs refresh, which works out visibility from the check's state alone. Window
 * activation can start the check again. A click on the button only calls the function passed in by
 * the owner.
 */
#include "settings/screens/ModelDownloadStatusContentView.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "settings/ModelPresenceCheck.h"
#include "settings/OnboardingModel.h"
#include "settings/screens/SettingsStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::settings {

ModelDownloadStatusContentView::ModelDownloadStatusContentView(OnboardingModel& wizard,
                                                               std::function<void()> onStartDownload, QWidget* parent)
    : QWidget(parent), m_check(new ModelPresenceCheck(wizard.preferences(), wizard.folderWatch(), this))
{
    setObjectName(QStringLiteral("modelDownloadStatus"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(QStringLiteral("modelCheckSpinner"));
    // Equal minimum and maximum make QProgressBar show a busy indicator instead of a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(120);
    m_spinner->setAccessibleName(preferences::localized(u"onboarding.model.checking"));
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_ready = new QWidget(this);
    m_ready->setObjectName(QStringLiteral("modelReadyRow"));
    auto* ready = new QHBoxLayout(m_ready);
    ready->setContentsMargins(0, 0, 0, 0);
    ready->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), systemGreen(), 18, m_ready));
    auto* readyText = textLabel(preferences::localized(u"onboarding.model.ready"), m_ready);
    readyText->setWordWrap(false);
    ready->addWidget(readyText);
    layout->addWidget(m_ready, 0, Qt::AlignHCenter);

    m_start = new QPushButton(preferences::localized(u"onboarding.start.download"), this);
    m_start->setObjectName(QStringLiteral("startDownloadButton"));
    m_start->setAutoDefault(false);
    m_start->setMinimumHeight(34);
    nameAfterText(m_start);
    // Calling an empty std::function throws, so without a callback the click does nothing.
    connect(m_start, &QPushButton::clicked, this, [onStartDownload = std::move(onStartDownload)] {
        if (onStartDownload)
            onStartDownload();
    });
    layout->addWidget(m_start, 0, Qt::AlignHCenter);

    connect(m_check, &ModelPresenceCheck::changed, this, &ModelDownloadStatusContentView::refresh);
    m_check->start();
    // Sets the first visibility even if start() emitted no change.
    refresh();
}

// The comparison with false holds only for a definite "not there"; an optional without a value
// does not restart the check.
bool ModelDownloadStatusContentView::event(QEvent* event)
{
    // Children of a window hear of its activation through WindowActivate.
    if (event->type() == QEvent::WindowActivate && !m_check->isChecking() && m_check->modelExists() == false)
        m_check->start();
    return QWidget::event(event);
}

void ModelDownloadStatusContentView::refresh()
{
    const bool checking = m_check->isChecking();
    // No answer counts as missing, so exactly one of the three widgets is visible for any state.
    const bool exists = m_check->modelExists().value_or(false);
    m_spinner->setVisible(checking);
    m_ready->setVisible(!checking && exists);
    m_start->setVisible(!checking && !exists);
}

} // namespace tarno::settings
