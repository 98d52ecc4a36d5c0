#pragma once

#include "meeting/MeetingRecord.h"

#include <QWidget>

namespace tarno::meeting {

// One stored meeting in the list: an icon with the number of action items,
// the title, date, duration and length, a two-line preview and the
// action-item line; filled and outlined while the pointer is over it.
class MeetingRecordRow final : public QWidget
{
    Q_OBJECT

public:
    explicit MeetingRecordRow(const MeetingRecord& record, QWidget* parent = nullptr);

    const MeetingRecord& record() const { return m_record; }
    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MeetingRecord m_record;
    bool m_hovered = false;
};

} // namespace tarno::meeting
