#pragma once

#include "richtext/KatexCoordinator.h"
#include "richtext/MarkdownElement.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarno::richtext {

class KatexWebPage;
class NonScrollingWebView;

// Text with inline formulas as a KaTeX page, exactly as tall as the page
// reports (at least 30); links open in the desktop's browser.
class RichTextWebView final : public QWidget
{
    Q_OBJECT
public:
    using Coordinator = KatexCoordinator;
    static constexpr double minimumHeight = 30;

    RichTextWebView(QString text, QList<InlineFormatSegment> segments, bool isTransparentBackground,
                    QWidget* parent = nullptr);
    ~RichTextWebView() override;

    double webViewHeight() const { return m_webViewHeight; }
    NonScrollingWebView* webView() const { return m_webView; }
    KatexWebPage* page() const;

    void load();
    void onHeightChange(double height);

Q_SIGNALS:
    void heightChanged(double height);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_text;
    QList<InlineFormatSegment> m_segments;
    bool m_isTransparentBackground;
    double m_webViewHeight = minimumHeight;
    bool m_loaded = false;
    Coordinator m_coordinator;
    NonScrollingWebView* m_webView = nullptr;
    QPointer<KatexWebPage> m_page;
};

} // namespace tarno::richtext
