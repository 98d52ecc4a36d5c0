#pragma once

#include "mail/ui/MailBodyCoordinator.h"
#include "mail/ui/screens/MailBodyWebPage.h"
#include "richtext/screens/AutoHeightTextBrowser.h"
#include "richtext/screens/NonScrollingWebView.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tarno::mail {

// A message's body: the HTML in a web view as tall as its page (it never
// scrolls by itself, up to a cap), else the plain text, else nothing. The
// page is loaded only when the body or the image permission changes.
class EmailBodyWebView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumHeight = 100;
    // Taller web views draw black or crash the engine: a longer page keeps
    // this height and scrolls inside it.
    static constexpr int maximumHeight = 16384;

    EmailBodyWebView(const QString& htmlBody, const std::optional<QString>& textBody, bool showImages,
                     QWidget* parent = nullptr);
    ~EmailBodyWebView() override;

    void setContent(const QString& htmlBody, const std::optional<QString>& textBody, bool showImages);

    int webViewHeight() const { return m_webViewHeight; }
    // The page loads started so far (the same body and flag start none).
    int loadCount() const { return m_loadCount; }
    richtext::NonScrollingWebView* webView() const { return m_webView; }
    richtext::AutoHeightTextBrowser* textView() const { return m_textView; }

Q_SIGNALS:
    void heightApplied(int height);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showWebView();
    void attachNewPage();
    void showText(const QString& text);
    void clearContent();
    void updateWebView();
    void measure();
    void applyHeight(double height);
    bool pageCanScroll(int deltaY) const;

    QString m_htmlBody;
    std::optional<QString> m_textBody;
    bool m_showImages = false;
    int m_webViewHeight = minimumHeight;
    int m_loadCount = 0;
    static constexpr int maximumStaleMeasures = 30;
    int m_measuredWidth = -1;
    int m_staleMeasures = 0;
    bool m_loaded = false;

    QVBoxLayout* m_layout = nullptr;
    MailBodyCoordinator m_coordinator;
    QPointer<richtext::NonScrollingWebView> m_webView;
    QPointer<MailBodyWebPage> m_page;
    QPointer<richtext::AutoHeightTextBrowser> m_textView;
    QTimer m_remeasure;
};

} // namespace tarno::mail
