/*
 * Runs the state of one formula's rendering, from the first appearance to a result.
 * startRenderingIfNeeded marks the panel as loading and starts the timer; then either the page's
 * report or the timer ends the render through handleRenderComplete. Each state change is complete
 * before changed() is emitted, so listeners read consistent values.
 */
#include "richtext/LatexBlockViewModel.h"

#include "richtext/RenderReport.h"

#include <algorithm>

namespace tarno::richtext {

LatexBlockViewModel::LatexBlockViewModel(QString latexCode, std::chrono::milliseconds timeout,
                                         QObject* parent)
    : QObject(parent), m_latexCode(std::move(latexCode))
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeout);
    connect(&m_timeout, &QTimer::timeout, this, &LatexBlockViewModel::timeOut);
}

void LatexBlockViewModel::handleRenderComplete(bool success, const std::optional<QString>& message,
                                               std::optional<double> height)
{
    // Stopped first, so that a finished render is not turned into a time-out error later.
    m_timeout.stop();
    m_isLoading = false;
    // Success without a height counts as a failure. A height of 80 is raised to 120, while 300
    // stays; a failure leaves the previous height in place.
    if (success && height) {
        m_webViewHeight = std::max(*height, minimumHeight);
        m_renderError.reset();
        m_isSuccessfullyRendered = true;
    } else {
        m_renderError = message.value_or(QStringLiteral("Unknown rendering error"));
        m_isSuccessfullyRendered = false;
    }
    Q_EMIT changed();
}

bool LatexBlockViewModel::startRenderingIfNeeded()
{
    // The first appearance always renders, also an empty formula, which
    // equals the initial last code.
    if (m_started && m_latexCode == m_lastRenderedCode) {
        if (m_isSuccessfullyRendered && m_isLoading) {
            m_isLoading = false;
            Q_EMIT changed();
        }
        return false;
    }
    // Recorded before the result is known, so showing the panel again starts no second render of
    // the same code, even after a failure.
    m_started = true;
    m_lastRenderedCode = m_latexCode;
    m_isSuccessfullyRendered = false;
    m_isLoading = true;
    m_renderError.reset();
    m_timeout.start();
    Q_EMIT changed();
    return true;
}

void LatexBlockViewModel::timeOut()
{
    const RenderReport report = RenderReport::timedOut();
    handleRenderComplete(report.success, report.message, report.height);
}

} // namespace tarno::richtext
