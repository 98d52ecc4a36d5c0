#pragma once

#include <QAbstractButton>

#include <functional>

namespace tarno::intel {

// One day of a month grid: its number, a 4×4 accent dot when the day has
// entries, an accent fill and outline when selected. Kept square.
class DayCell final : public QAbstractButton
{
    Q_OBJECT
public:
    DayCell(int day, bool hasEntries, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);

    int day() const { return m_day; }
    bool hasEntries() const { return m_hasEntries; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_day;
    bool m_hasEntries;
    bool m_selected;
};

} // namespace tarno::intel
