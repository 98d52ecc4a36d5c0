#pragma once

#include "richtext/LatexBlockViewModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace tarno::richtext {

class LatexWebView;

// A rounded panel that typesets a formula block: a spinner while the page
// renders, then the page at the height it reports, or an error panel with
// the raw code.
class LatexBlockView final : public QWidget
{
    Q_OBJECT
public:
    LatexBlockView(QString latexCode, bool isTransparentBackground, QWidget* parent = nullptr);
    ~LatexBlockView() override;

    const LatexBlockViewModel& model() const { return m_model; }
    LatexWebView* webView() const;
    bool isLoadingOverlayVisible() const;

    void handleRenderComplete(bool success, const std::optional<QString>& message,
                              std::optional<double> height);
    void startRenderingIfNeeded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void showError();
    QColor textColor() const;
    QColor panelColor() const;

    LatexBlockViewModel m_model;
    bool m_isTransparentBackground;
    QWidget* m_formula = nullptr;
    QPointer<LatexWebView> m_webView;
    QWidget* m_overlay = nullptr;
    QWidget* m_errorPanel = nullptr;
    QLabel* m_errorMessage = nullptr;
};

} // namespace tarno::richtext
