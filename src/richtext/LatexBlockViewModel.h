#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tarno::richtext {

// The state of one LaTeX panel: loading, rendered with the page's height, or
// failed with a message. A render that never reports back fails after the
// time-out instead of loading for ever.
class LatexBlockViewModel final : public QObject
{
    Q_OBJECT
public:
    static constexpr double initialHeight = 300;
    static constexpr double minimumHeight = 120;
    static constexpr std::chrono::milliseconds defaultTimeout{20000};

    // The time-out is real time, whatever the time scale.
    explicit LatexBlockViewModel(QString latexCode, std::chrono::milliseconds timeout = defaultTimeout,
                                 QObject* parent = nullptr);

    const QString& latexCode() const { return m_latexCode; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& renderError() const { return m_renderError; }
    double webViewHeight() const { return m_webViewHeight; }
    const QString& lastRenderedCode() const { return m_lastRenderedCode; }
    bool isSuccessfullyRendered() const { return m_isSuccessfullyRendered; }

    void handleRenderComplete(bool success, const std::optional<QString>& message,
                              std::optional<double> height);
    // Runs each time the panel comes on screen; true when a new render began
    // and the page has to be loaded.
    bool startRenderingIfNeeded();

Q_SIGNALS:
    void changed();

private:
    void timeOut();

    QString m_latexCode;
    bool m_isLoading = true;
    std::optional<QString> m_renderError;
    double m_webViewHeight = initialHeight;
    QString m_lastRenderedCode;
    bool m_isSuccessfullyRendered = false;
    bool m_started = false;
    QTimer m_timeout;
};

} // namespace tarno::richtext
