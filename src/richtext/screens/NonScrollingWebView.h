#pragma once

#include <QPointer>
#include <QWebEngineView>

namespace tarno::richtext {

// The web view of every generated page: the scroll wheel scrolls whatever
// encloses it, never the page, and it never takes the keyboard focus.
class NonScrollingWebView final : public QWebEngineView
{
    Q_OBJECT
public:
    explicit NonScrollingWebView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void adopt(QObject* child);
    void passOn(QWheelEvent* event);

    QPointer<QWidget> m_focusBeforePress;
};

} // namespace tarno::richtext
