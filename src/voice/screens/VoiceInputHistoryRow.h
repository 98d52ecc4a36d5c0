#pragma once

#include "voice/VoiceInputHistoryItem.h"

#include <QFrame>

class QLabel;
class QToolButton;

namespace tarno::voice {

class VoiceInputHistory;

// One record on the voice input page: its time and duration, the text
// (selectable), and copy and delete buttons that show while the pointer is
// over the row.
class VoiceInputHistoryRow final : public QFrame
{
    Q_OBJECT

public:
    VoiceInputHistoryRow(const VoiceInputHistoryItem& item, VoiceInputHistory& history,
                         QWidget* parent = nullptr);

    const VoiceInputHistoryItem& item() const { return m_item; }
    bool isHovered() const { return m_hovered; }
    bool copySuccess() const { return m_copySuccess; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* deleteButton() const { return m_delete; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* durationLabel() const { return m_duration; }

    void setHovered(bool hovered);
    void copy();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshButtons();

    VoiceInputHistoryItem m_item;
    VoiceInputHistory& m_history;
    QLabel* m_time = nullptr;
    QLabel* m_duration = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_delete = nullptr;
    bool m_hovered = false;
    bool m_copySuccess = false;
};

} // namespace tarno::voice
