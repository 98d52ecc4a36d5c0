#pragma once

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QUuid>

#include <functional>
#include <vector>

namespace tarno {

// A scrolling column of rows, each built only when it first comes near the
// visible part. Entries are named by id: setting them again keeps the row of
// every entry that is still there and unchanged, and drops the others, so a
// change to one record of a thousand rebuilds one row. Rows may change their
// height (a row that expands); the rows below follow, and the row at the top
// of the view stays where it is while rows above it change.
class LazyRowList final : public QScrollArea
{
    Q_OBJECT

public:
    struct Entry
    {
        QUuid id;
        // Its row must be built again.
        bool changed = false;
    };
    // Builds the row of the entry at index, as a child of parent.
    using RowFactory = std::function<QWidget*(int index, QWidget* parent)>;

    // Brings the built row of a changed entry, now at index, up to date in
    // place, so that its hover, focus and open dialogs stay; false when the
    // row must be built again instead.
    using RowUpdater = std::function<bool(int index, QWidget* row)>;

    explicit LazyRowList(RowFactory factory, QWidget* parent = nullptr);

    void setRowUpdater(RowUpdater updater) { m_updater = std::move(updater); }
    void setEntries(const std::vector<Entry>& entries);
    // Space above the first row and below the last.
    void setVerticalPadding(int pixels);
    // Space between two rows, and between the header and the first row.
    void setRowSpacing(int pixels);
    // A widget above the rows that scrolls with them (taken over); it takes
    // no space while hidden.
    void setHeader(QWidget* header);

    int count() const { return int(m_slots.size()); }
    // The row of the entry at index when it is built, else null.
    QWidget* builtRow(int index) const;
    // The built rows in list order.
    QList<QWidget*> builtRows() const;
    // Builds the row when needed and scrolls it into view.
    QWidget* showRow(int index);

Q_SIGNALS:
    // A left click on a row that its own widgets did not take.
    void rowClicked(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Slot
    {
        Entry entry;
        QWidget* row = nullptr;
        // Last measured height (kept while the row is rebuilt), -1: never.
        int height = -1;
        bool measured = false;
        int top = 0;
    };

    void scheduleLayout();
    void layoutRows();
    int indexOf(const QObject* row) const;
    void retire(QWidget* row);
    int heightOf(const Slot& slot) const;
    static int heightAt(QWidget* widget, int width);

    RowFactory m_factory;
    RowUpdater m_updater;
    QWidget* m_content;
    std::vector<Slot> m_slots;
    int m_padding = 0;
    int m_spacing = 0;
    QWidget* m_header = nullptr;
    int m_width = -1;
    bool m_layoutPending = false;
    bool m_inLayout = false;
    // Unmeasured rows are taken to be as high as the ones measured so far.
    qint64 m_measuredTotal = 0;
    int m_measuredCount = 0;
};

// Entries for records listed by id: a record counts as changed when the one
// with its id in before differs from it.
template <typename Record>
std::vector<LazyRowList::Entry> lazyRowEntries(const QList<Record>& before, const QList<Record>& now)
{
    QHash<QUuid, qsizetype> at;
    at.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        at.insert(before[i].id, i);
    std::vector<LazyRowList::Entry> entries;
    entries.reserve(std::size_t(now.size()));
    for (const Record& r : now) {
        const auto it = at.constFind(r.id);
        entries.push_back({r.id, it == at.constEnd() || !(before[*it] == r)});
    }
    return entries;
}

} // namespace tarno
