#pragma once

#include "settings/OnboardingModel.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;

namespace tarno::settings {

// The first-run wizard: the five-dot indicator, the scrolling page with a
// short fade between pages, and the button bar. Each showing settles the
// languages and checks for the model; Complete stores
// "hasCompletedOnboarding" and calls dismiss.
class OnboardingView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kSize{720, 600};

    OnboardingView(OnboardingServices services, std::function<void()> dismiss, QWidget* parent = nullptr);

    OnboardingModel& model() const { return *m_model; }
    QWidget* currentPage() const { return m_page; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* primaryButton() const { return m_primary; }
    QWidget* pageIndicator() const { return m_indicator; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildPage();
    void refreshButtons();

    OnboardingModel* m_model = nullptr;
    QWidget* m_indicator = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_primary = nullptr;
};

} // namespace tarno::settings
