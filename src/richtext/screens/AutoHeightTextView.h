#pragma once

#include "richtext/screens/AutoHeightTextBrowser.h"
#include "richtext/screens/RecentHeights.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollBar;
class QTextDocument;
class QUrl;

namespace tarno::richtext {

// A selectable, read-only text that wraps to the width it is given and is
// exactly as tall as its text; it never scrolls. Its context menu holds only
// the items its owner gives it.
//
// Until the pointer first moves over it, it only lays out and paints its
// document: a text browser, the costly part of a text on screen, is made
// then (or when something asks for it) over the whole view, on the same
// document, and from then on it does the selecting, the links, the copying
// and the menu, and paints the text.
class AutoHeightTextView : public QWidget
{
    Q_OBJECT
public:
    using MenuItem = AutoHeightTextBrowser::MenuItem;

    explicit AutoHeightTextView(QWidget* parent = nullptr);
    ~AutoHeightTextView() override;

    void setMenuItems(QList<MenuItem> items);
    const QList<MenuItem>& menuItems() const { return m_menuItems; }

    void setTextColor(const QColor& color);
    // Space between the edge and the text on all four sides.
    void setPadding(int pixels);
    // Long words break anywhere (code), not only at spaces.
    void setBreakAnywhere(bool anywhere);

    QTextDocument* document() const { return m_document; }
    QString toPlainText() const;
    void setPlainText(const QString& text);

    // The text browser that handles what the user does with the text,
    // made when first asked for.
    AutoHeightTextBrowser* browser() const;
    bool hasBrowser() const { return m_browser != nullptr; }
    // The browser's: the area the text is laid out in, and its scroll bar.
    QWidget* viewport() const;
    QScrollBar* horizontalScrollBar() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void anchorClicked(const QUrl& url);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void contentChanged();
    // The text's width inside a view `width` wide.
    int textWidth(int width) const;
    bool isLaidOutAt(int textWidth) const;
    // Lays the text out at the view's own width, unless it is already.
    void layOutAtOwnWidth();
    // A mouse event that reached the view before its browser had it.
    void forwardMouse(QMouseEvent* event);

    QTextDocument* m_document;
    QList<MenuItem> m_menuItems;
    int m_padding = 0;
    bool m_breakAnywhere = false;
    mutable QPointer<AutoHeightTextBrowser> m_browser;
    mutable RecentHeights m_heights;
};

} // namespace tarno::richtext
