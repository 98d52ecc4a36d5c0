#pragma once

#include "meeting/LiveTranscriptionRecord.h"

#include <QWidget>

class QPushButton;

namespace tarno::meeting {

// The whole of one live transcription as it was when opened: title,
// facts, the display text, the summary, and a button that copies the text.
class LiveTranscriptionDetailView final : public QWidget
{
    Q_OBJECT

public:
    explicit LiveTranscriptionDetailView(const LiveTranscriptionRecord& record, QWidget* parent = nullptr);

    QPushButton* copyButton() const { return m_copy; }
    // The display text on the clipboard, as one plain-text string.
    void copyText();

private:
    LiveTranscriptionRecord m_record;
    QPushButton* m_copy = nullptr;
};

} // namespace tarno::meeting
