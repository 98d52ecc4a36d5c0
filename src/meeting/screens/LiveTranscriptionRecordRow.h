#pragma once

#include "meeting/LiveTranscriptionRecord.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarno::meeting {

// One stored live transcription in the list: title, a preview that can
// expand to the whole text, date, duration and character count.
class LiveTranscriptionRecordRow final : public QWidget
{
    Q_OBJECT

public:
    explicit LiveTranscriptionRecordRow(const LiveTranscriptionRecord& record, QWidget* parent = nullptr);

    const LiveTranscriptionRecord& record() const { return m_record; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QLabel* preview() const { return m_preview; }
    QPushButton* expandButton() const { return m_expand; }

Q_SIGNALS:
    void activated(const tarno::meeting::LiveTranscriptionRecord& record);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updatePreview();

    LiveTranscriptionRecord m_record;
    bool m_expanded = false;
    QLabel* m_preview = nullptr;
    QPushButton* m_expand = nullptr;
};

} // namespace tarno::meeting
