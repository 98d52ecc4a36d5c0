#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace tarno::video {

// What a finished run produced: the frames, the audio file's name and the
// transcript with a copy button.
class ResultCard final : public QWidget
{
    Q_OBJECT

public:
    ResultCard(const std::optional<QImage>& firstFrameImage, const std::optional<QImage>& lastFrameImage,
               const std::optional<QUrl>& audioURL, const std::optional<QUrl>& transcriptURL,
               const QStringList& notes = {}, QWidget* parent = nullptr);

    const QString& transcriptText() const { return m_transcriptText; }
    // What the transcript pane says while it shows no text: "加载中...", that
    // no speech was found, or why the file could not be read.
    QString transcriptStatus() const;
    bool showsFullTranscript() const { return m_showFullTranscript; }
    // Puts the transcript file's text on the clipboard; an unreadable file
    // leaves the clipboard as it was.
    void copyTranscript();

private:
    void loadTranscript();
    void applyTranscriptHeight();

    std::optional<QUrl> m_transcriptURL;
    QString m_transcriptText;
    bool m_showFullTranscript = false;
    QStackedWidget* m_transcriptPane = nullptr;
    QLabel* m_transcriptStatus = nullptr;
    QPlainTextEdit* m_transcriptView = nullptr;
    QPushButton* m_expand = nullptr;
};

} // namespace tarno::video
