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
// estimated height. Those in the margin, out of sight, wait until what is
// in view has first been painted. Outside a scrolling view every element is built
// at once.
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
    void paintEvent(QPaintEvent* event) override;

private:
    int elementHeight(qsizetype index, int width) const;
    // Builds what is in view (with the margin ahead when `ahead`) and
    // places every built view.
    void buildAndPlace(bool ahead = false);
    void watchScrollArea();
    // The part in view.
    QRect visibleArea() const;
    void scheduleAhead();

    QList<MarkdownElement> m_elements;
    bool m_isTransparentBackground;
    std::vector<MarkdownElementView*> m_views;
    QPointer<QAbstractScrollArea> m_scrollArea;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
    // The estimated heights of the elements at one width.
    mutable std::vector<int> m_estimates;
    mutable int m_estimatedWidth = -1;
    // Elements of the margin wait for the stack's first paint, then for the
    // next turn of the event loop.
    bool m_hasPainted = false;
    bool m_aheadWanted = false;
    bool m_aheadScheduled = false;
};

} // namespace tarno::richtext
