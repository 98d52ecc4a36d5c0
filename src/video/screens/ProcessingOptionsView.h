#pragma once

#include "video/VideoTypes.h"

#include <QWidget>

#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::video {

// The outputs of a run, bound to the settings: frames, scene changes, audio
// with its format, the transcript with its language. A video known to have
// no audio track disables the audio options and says why.
class ProcessingOptionsView final : public QWidget
{
    Q_OBJECT

public:
    ProcessingOptionsView(preferences::UserPreferences& preferences, std::optional<VideoInfo> videoInfo,
                          QWidget* parent = nullptr);

    void setVideoInfo(std::optional<VideoInfo> videoInfo);

private:
    void refresh();
    bool lacksAudio() const;

    preferences::UserPreferences& m_preferences;
    std::optional<VideoInfo> m_videoInfo;
    QCheckBox* m_firstFrame;
    QCheckBox* m_lastFrame;
    QCheckBox* m_scenes;
    QCheckBox* m_audio;
    QLabel* m_noAudioNote;
    QWidget* m_formatRow;
    QButtonGroup* m_formats;
    QCheckBox* m_transcript;
    QLabel* m_needsAudioNote;
    QWidget* m_languageRow;
    QComboBox* m_language;
};

} // namespace tarno::video
