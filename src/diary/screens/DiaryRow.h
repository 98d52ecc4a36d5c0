#pragma once

#include "diary/DiaryEntry.h"
#include "diary/screens/DiaryStyle.h"
#include "platform/screens/LiftEffect.h"

#include <QDateTime>

class QToolButton;

namespace tarno {
class StateAnimation;
}

namespace tarno::diary {

class DiaryViewModel;

// The card of one entry: mood badge, date, title, a three-line preview and
// the AI pills; hovering shows the trash button, a click opens the editor.
class DiaryRow final : public DiaryPanel
{
    Q_OBJECT

public:
    DiaryRow(const DiaryEntry& entry, DiaryViewModel& viewModel, QWidget* parent = nullptr);

    // "今天 HH:mm", "昨天 HH:mm" or "M月d日 HH:mm" against `now`.
    static QString dateText(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());

    const DiaryEntry& entry() const { return m_entry; }
    bool isHovered() const { return m_hovered; }
    // How far the hover look has come (0 at rest, 1 hovered; the spring may
    // pass it), and the card's look now: its scale and its shadow.
    qreal hoverAmount() const;
    LiftEffect::Look look() const;
    QToolButton* deleteButton() const { return m_delete; }
    QString dateLabelText() const;
    bool hasMoodBadge() const { return m_badge != nullptr; }
    bool hasSummaryPill() const { return m_summary != nullptr; }
    bool hasMoodNotePill() const { return m_moodNote != nullptr; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovered(bool hovered);
    void deleteEntry();

    DiaryEntry m_entry;
    DiaryViewModel& m_viewModel;
    bool m_hovered = false;
    StateAnimation* m_hover = nullptr;
    LiftEffect* m_lift = nullptr;
    QLabel* m_date = nullptr;
    QWidget* m_badge = nullptr;
    QWidget* m_summary = nullptr;
    QWidget* m_moodNote = nullptr;
    QToolButton* m_delete = nullptr;
};

} // namespace tarno::diary
