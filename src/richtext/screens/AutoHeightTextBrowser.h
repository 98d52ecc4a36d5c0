#pragma once

#include "richtext/screens/RecentHeights.h"

#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QTextBrowser>

#include <functional>

namespace tarno::richtext {

// A selectable, read-only text that wraps to the width it is given and is
// exactly as tall as its text; it never scrolls. Its context menu holds only
// the items its owner gives it. A text browser from the start: for texts
// that use the browser's own means (keyboard selection, its cursor), and the
// browser an AutoHeightTextView makes once it is used.
class AutoHeightTextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit AutoHeightTextBrowser(QWidget* parent = nullptr);

    struct MenuItem
    {
        QString title;
        QKeySequence shortcut;
        std::function<void()> action;
    };
    void setMenuItems(QList<MenuItem> items);
    const QList<MenuItem>& menuItems() const { return m_menuItems; }

    void setTextColor(const QColor& color);
    // Space between the edge and the text on all four sides.
    void setPadding(int pixels);
    // Long words break anywhere (code), not only at spaces.
    void setBreakAnywhere(bool anywhere);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The text or the padding changed: the size hints are stale.
    virtual void contentChanged();

private:
    // The text's width inside a view `width` wide.
    int textWidth(int width) const;
    bool isLaidOutAt(int textWidth) const;

    QList<MenuItem> m_menuItems;
    mutable RecentHeights m_heights;
};

// Copies a text as the whole content of the clipboard.
void copyToClipboard(const QString& text);
// The context menu's "复制" item that copies `text` whole.
AutoHeightTextBrowser::MenuItem copyMenuItem(QString text);

} // namespace tarno::richtext
