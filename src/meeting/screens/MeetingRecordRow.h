#pragma once

#include "meeting/MeetingRecord.h"

#include <QColor>
#include <QWidget>

namespace tarno {
class StateAnimation;
}

namespace tarno::meeting {

// One stored meeting in the list: an icon with the number of action items,
// the title, date, duration and length, a two-line preview and the
// action-item line. While the pointer is over it, it is filled, outlined,
// enlarged to 1.01 and casts a faint shadow, all eased in and out by one
// spring.
class MeetingRecordRow final : public QWidget
{
    Q_OBJECT

public:
    explicit MeetingRecordRow(const MeetingRecord& record, QWidget* parent = nullptr);

    const MeetingRecord& record() const { return m_record; }
    bool isHovered() const { return m_hovered; }
    // How far the hover look has come: 0 at rest, 1 hovered (a spring may
    // pass it a little on the way).
    qreal hoverAmount() const;
    static qreal hoverScale(qreal amount);
    static QColor hoverShadowColor(qreal amount);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);

    MeetingRecord m_record;
    bool m_hovered = false;
    StateAnimation* m_hover = nullptr;
};

} // namespace tarno::meeting
