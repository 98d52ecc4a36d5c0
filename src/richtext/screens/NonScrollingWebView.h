#pragma once

#include <QPointer>
#include <QWebEngineView>

#include <functional>

namespace tarno::richtext {

// The web view of every generated page: the scroll wheel scrolls whatever
// encloses it, never the page, and it never takes the keyboard focus.
class NonScrollingWebView final : public QWebEngineView
{
    Q_OBJECT
public:
    explicit NonScrollingWebView(QWidget* parent = nullptr);

    // Asked for each wheel event: true lets the page scroll itself (a page
    // taller than the view can be); by default none does.
    using WheelScrollsPage = std::function<bool(const QWheelEvent& event)>;
    void setWheelScrollsPage(WheelScrollsPage predicate) { m_wheelScrollsPage = std::move(predicate); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void adopt(QObject* child);
    void passOn(QWheelEvent* event);

    QPointer<QWidget> m_focusBeforePress;
    WheelScrollsPage m_wheelScrollsPage;
};

} // namespace tarno::richtext
