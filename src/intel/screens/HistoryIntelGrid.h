#pragma once

#include "intel/IntelEntry.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>

class QGridLayout;

namespace tarno::intel {

class HistoryIntelCard;

// The history's adaptive grid of cards, 300 to 400 wide with 16 between
// them. Cards are made as they scroll in: the owner tells how far down the
// grid is visible.
class HistoryIntelGrid final : public QWidget
{
    Q_OBJECT
public:
    using Tap = std::function<void(const IntelEntry&)>;

    explicit HistoryIntelGrid(Tap tap, QWidget* parent = nullptr);

    void setEntries(const QList<IntelEntry>& entries, const QUuid& selected);
    void setSelected(const QUuid& selected);
    // Makes the cards down to `bottom` (grid coordinates) and a screenful more.
    void fillTo(int bottom);
    const QList<HistoryIntelCard*>& cards() const { return m_cards; }
    int columnCount() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    Tap m_tap;
    QGridLayout* m_grid;
    QList<IntelEntry> m_entries;
    QList<HistoryIntelCard*> m_cards;
    QUuid m_selected;
    int m_columns = 1;
    int m_filledTo = 0;
};

} // namespace tarno::intel
