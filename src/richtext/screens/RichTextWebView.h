#pragma once

#include "richtext/MarkdownElement.h"
#include "richtext/screens/KatexPageHost.h"

#include <QString>

namespace tarno::richtext {

// Text with formulas as a KaTeX page in the native text's font and colour
// over its host's background, exactly as tall as the page reports (at least
// 30); links open in the desktop's browser.
class RichTextWebView final : public KatexPageHost
{
    Q_OBJECT
public:
    static constexpr double minimumHeight = 30;

    RichTextWebView(QString text, QList<InlineFormatSegment> segments, bool isTransparentBackground,
                    QWidget* parent = nullptr);

    double webViewHeight() const { return m_webViewHeight; }

    void load();
    void onHeightChange(double height);

Q_SIGNALS:
    void heightChanged(double height);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_text;
    QList<InlineFormatSegment> m_segments;
    double m_webViewHeight = minimumHeight;
    bool m_loaded = false;
};

} // namespace tarno::richtext
