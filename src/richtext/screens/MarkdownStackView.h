#pragma once

#include "richtext/MarkdownElement.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <vector>

class QAbstractScrollArea;

namespace tarno::richtext {

class MarkdownElementView;

// The parsed elements of one text, one under the other. Inside a scrolling
// view only the elements in view (and a margin around it) are built, each
// as it comes into view and kept from then on; the others hold an
// estimated height. Outside one every element is built at once.
class MarkdownStackView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spacing = 12;
    // How far beyond the visible part elements are built ahead.
    static constexpr int buildMargin = 200;

    MarkdownStackView(QList<MarkdownElement> elements, bool isTransparentBackground,
                      QWidget* parent = nullptr);

    const QList<MarkdownElement>& elements() const { return m_elements; }
    // The view of element `index`, null while it is not built.
    MarkdownElementView* elementView(qsizetype index) const;
    qsizetype builtCount() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int elementHeight(qsizetype index, int width) const;
    // Builds what is in view and places every built view.
    void buildAndPlace();
    void watchScrollArea();
    QRect visibleArea() const;

    QList<MarkdownElement> m_elements;
    bool m_isTransparentBackground;
    std::vector<MarkdownElementView*> m_views;
    QPointer<QAbstractScrollArea> m_scrollArea;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

} // namespace tarno::richtext
