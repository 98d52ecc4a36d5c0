#pragma once

#include "intel/IntelEntry.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace tarno::intel {

// One card of the history grid: date, summary (two lines), body (three
// lines), the first three source chips with "+N", content at the top.
class HistoryIntelCard final : public QWidget
{
    Q_OBJECT
public:
    HistoryIntelCard(const IntelEntry& entry, std::function<void()> tap, QWidget* parent = nullptr);

    const IntelEntry& entry() const { return m_entry; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The chips shown (texts) and the count text, for tests.
    QStringList chipTexts() const { return m_chips; }
    QString moreText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    IntelEntry m_entry;
    std::function<void()> m_tap;
    bool m_selected = false;
    QLabel* m_more = nullptr;
    QStringList m_chips;
};

// The column count and cell width of an adaptive grid: as many columns of
// at least `minimum` as fit, each at most `maximum` wide.
struct AdaptiveColumns
{
    int count = 1;
    int width = 0;
};
AdaptiveColumns adaptiveColumns(int width, int minimum = 300, int maximum = 400, int spacing = 16);

} // namespace tarno::intel
