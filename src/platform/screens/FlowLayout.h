#pragma once

#include <QLayout>
#include <QList>

#include <optional>

namespace tarno {

// Places its items at their ideal sizes left to right, wrapping at the
// width offered; the first item of a line never wraps. No cache.
class FlowLayout final : public QLayout
{
public:
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    // The size for a line width; without one the width is 10.
    QSize measure(std::optional<int> width) const;

private:
    QSize arrange(int width, const QPoint& origin, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
};

} // namespace tarno
