#include "intel/screens/HistoryIntelGrid.h"

#include "intel/screens/HistoryIntelCard.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace tarno::intel {
namespace {

// A guess at a row's height, only to decide how many cards to make.
constexpr int estimatedRowHeight = 180;

} // namespace

HistoryIntelGrid::HistoryIntelGrid(Tap tap, QWidget* parent) : QWidget(parent), m_tap(std::move(tap))
{
    setObjectName(QStringLiteral("historyGrid"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(16);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
}

void HistoryIntelGrid::setEntries(const QList<IntelEntry>& entries, const QUuid& selected)
{
    for (HistoryIntelCard* card : std::as_const(m_cards)) {
        m_grid->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_entries = entries;
    m_selected = selected;
    fillTo(m_filledTo);
}

void HistoryIntelGrid::setSelected(const QUuid& selected)
{
    m_selected = selected;
    for (HistoryIntelCard* card : std::as_const(m_cards))
        card->setSelected(!selected.isNull() && card->entry().id == selected);
}

void HistoryIntelGrid::fillTo(int bottom)
{
    m_filledTo = std::max(bottom, 0);
    const int rows = (m_filledTo + 800) / estimatedRowHeight + 1;
    const qsizetype target = std::min<qsizetype>(m_entries.size(), qsizetype(rows) * m_columns);
    if (target <= m_cards.size())
        return;
    while (m_cards.size() < target) {
        const IntelEntry& entry = m_entries.at(m_cards.size());
        auto* card = new HistoryIntelCard(entry, [this, entry] { m_tap(entry); }, this);
        card->setSelected(!m_selected.isNull() && entry.id == m_selected);
        m_cards.append(card);
    }
    place();
}

void HistoryIntelGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int columns = adaptiveColumns(event->size().width()).count;
    if (columns != m_columns) {
        m_columns = columns;
        fillTo(m_filledTo);
        place();
    }
    const int cellWidth = adaptiveColumns(event->size().width()).width;
    for (HistoryIntelCard* card : std::as_const(m_cards))
        card->setFixedWidth(cellWidth);
}

void HistoryIntelGrid::place()
{
    const int cellWidth = adaptiveColumns(width()).width;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        HistoryIntelCard* card = m_cards.at(i);
        m_grid->removeWidget(card);
        card->setFixedWidth(cellWidth);
        m_grid->addWidget(card, int(i / m_columns), int(i % m_columns));
        card->show();
    }
}

} // namespace tarno::intel
