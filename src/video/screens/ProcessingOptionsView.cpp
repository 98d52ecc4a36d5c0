/*
 * Presents the extraction settings as check boxes, format buttons and a language list, with the
 * preferences object as the single source of truth. A user's change goes to a preferences setter,
 * and the settingChanged signal brings it back through refresh, which sets the controls and
 * decides what is visible or enabled. Changes made elsewhere arrive the same way. The video's info
 * only affects which controls can be used, not the stored settings. The preferences are held by
 * reference and must outlive this widget.
 */
#include "video/screens/ProcessingOptionsView.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "video/screens/VideoScreenStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::video {

using preferences::localized;

namespace {

struct LanguageEntry
{
    voice::TranscriptLanguage language;
    const char16_t* name;
};

// The order here is the order in the list. Each item carries its enum value as data, so entries
// can be moved without changing what is stored.
constexpr LanguageEntry kLanguages[] = {
    {voice::TranscriptLanguage::auto_, u"自动检测"}, {voice::TranscriptLanguage::zh, u"中文"},
    {voice::TranscriptLanguage::en, u"英文"},        {voice::TranscriptLanguage::yue, u"粤语"},
    {voice::TranscriptLanguage::ja, u"日文"},        {voice::TranscriptLanguage::ko, u"韩文"},
    {voice::TranscriptLanguage::nospeech, u"无语音"},
};

constexpr AudioFormat kFormats[] = {AudioFormat::m4a, AudioFormat::mp3, AudioFormat::wav};

// Wraps the content in a box that becomes its parent. refresh relies on this: it hides
// parentWidget(), so the indent and the row's spacing go away with the content.
QWidget* indented(QWidget* content, int indent, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->addWidget(content);
    layout->addStretch(1);
    return box;
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    return label;
}

} // namespace

ProcessingOptionsView::ProcessingOptionsView(preferences::UserPreferences& preferences,
                                             std::optional<VideoInfo> videoInfo, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_videoInfo(std::move(videoInfo))
{
    setObjectName(QStringLiteral("processingOptions"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Adds the box straight to the main layout. The transcript check box is made separately
    // because it sits in an indented box of its own.
    auto toggle = [this, layout](const QString& text, const QString& id) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(id);
        box->setAccessibleName(text);
        layout->addWidget(box);
        return box;
    };
    m_firstFrame = toggle(localized(u"提取第一帧"), QStringLiteral("optionFirstFrame"));
    m_lastFrame = toggle(localized(u"提取最后一帧"), QStringLiteral("optionLastFrame"));
    m_scenes = toggle(localized(u"检测画面变更"), QStringLiteral("optionSceneChanges"));
    m_audio = toggle(localized(u"提取音频"), QStringLiteral("optionAudio"));
    m_noAudioNote = note(localized(u"该视频没有音频轨道"), this);
    m_noAudioNote->setObjectName(QStringLiteral("noAudioNote"));
    layout->addWidget(indented(m_noAudioNote, 20, this));

    auto* formatBox = new QWidget(this);
    auto* formatLayout = new QHBoxLayout(formatBox);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    auto* formatName = plainLabel(localized(u"音频格式"), formatBox);
    formatName->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    formatLayout->addWidget(formatName);
    auto* segments = new QWidget(formatBox);
    segments->setFixedWidth(180);
    auto* segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    m_formats = new QButtonGroup(this);
    m_formats->setExclusive(true);
    for (AudioFormat format : kFormats) {
        auto* segment = new QPushButton(rawValue(format).toString(), segments);
        segment->setObjectName(QStringLiteral("audioFormat") + rawValue(format).toString());
        segment->setAccessibleName(rawValue(format).toString());
        segment->setCheckable(true);
        // The enum value serves as the button's id, which lets idToggled and refresh convert
        // between the two with a plain cast.
        m_formats->addButton(segment, static_cast<int>(format));
        segmentLayout->addWidget(segment);
    }
    formatLayout->addWidget(segments);
    m_formatRow = indented(formatBox, 20, this);
    layout->addWidget(m_formatRow);

    m_transcript = new QCheckBox(localized(u"提取文本稿"), this);
    m_transcript->setObjectName(QStringLiteral("optionTranscript"));
    m_transcript->setAccessibleName(m_transcript->text());
    layout->addWidget(indented(m_transcript, 20, this));
    m_needsAudioNote = note(localized(u"需要先提取音频才能转写文本"), this);
    layout->addWidget(indented(m_needsAudioNote, 40, this));

    auto* languageBox = new QWidget(this);
    auto* languageLayout = new QHBoxLayout(languageBox);
    languageLayout->setContentsMargins(0, 0, 0, 0);
    auto* languageName = plainLabel(localized(u"语言"), languageBox);
    languageName->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    languageLayout->addWidget(languageName);
    m_language = new QComboBox(languageBox);
    m_language->setObjectName(QStringLiteral("transcriptLanguage"));
    m_language->setAccessibleName(localized(u"语言"));
    m_language->setFixedWidth(120);
    for (const LanguageEntry& entry : kLanguages)
        m_language->addItem(QString::fromUtf16(entry.name), static_cast<int>(entry.language));
    languageLayout->addWidget(m_language);
    m_languageRow = indented(languageBox, 20, this);
    layout->addWidget(m_languageRow);

    connect(m_firstFrame, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setExtractFirstFrame(on); });
    connect(m_lastFrame, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setExtractLastFrame(on); });
    connect(m_scenes, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setDetectSceneChanges(on); });
    connect(m_audio, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setExtractAudio(on); });
    connect(m_transcript, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setExtractTranscript(on); });
    // The checked state decides, however it changed (a click, the keyboard,
    // a screen reader's toggle).
    connect(m_formats, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // Switching formats toggles two buttons, the old one off and the new one on; only the
        // second names the choice.
        if (checked)
            m_preferences.setAudioFormat(static_cast<AudioFormat>(id));
    });
    // activated is emitted for the user's choices only, not for setCurrentIndex, so refresh need
    // not block the list's signals.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        m_preferences.setTranscriptLanguage(static_cast<voice::TranscriptLanguage>(m_language->itemData(index).toInt()));
    });
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, &ProcessingOptionsView::refresh);
    // The controls have no state of their own until this first pass copies the preferences into
    // them.
    refresh();
}

void ProcessingOptionsView::setVideoInfo(std::optional<VideoInfo> videoInfo)
{
    m_videoInfo = std::move(videoInfo);
    // New video info does not come with settingChanged, so the controls are updated here.
    refresh();
}

// Without any video info the answer is false: the audio options stay usable until a video is known
// to have no audio track.
bool ProcessingOptionsView::lacksAudio() const
{
    return m_videoInfo && m_videoInfo->audioTracks.isEmpty();
}

// Copies the preferences into the controls first, then works out the dependent rows from the
// preferences and the video, not from the widgets.
void ProcessingOptionsView::refresh()
{
    // Setting the controls must not call the setters again, which would write back values while
    // only some controls are up to date. The blockers last until the method returns.
    const QSignalBlocker b1(m_firstFrame), b2(m_lastFrame), b3(m_scenes), b4(m_audio), b5(m_transcript),
        b6(m_formats);
    m_firstFrame->setChecked(m_preferences.extractFirstFrame());
    m_lastFrame->setChecked(m_preferences.extractLastFrame());
    m_scenes->setChecked(m_preferences.detectSceneChanges());
    m_audio->setChecked(m_preferences.extractAudio());
    m_transcript->setChecked(m_preferences.extractTranscript());
    // The group is exclusive, so checking one button unchecks the previous one.
    if (QAbstractButton* segment = m_formats->button(static_cast<int>(m_preferences.audioFormat())))
        segment->setChecked(true);
    const int language = m_language->findData(static_cast<int>(m_preferences.transcriptLanguage()));
    // findData returns -1 for a language that is not listed; the current entry is then left alone.
    if (language >= 0)
        m_language->setCurrentIndex(language);

    const bool noAudio = lacksAudio();
    const bool audio = m_preferences.extractAudio();
    const bool transcript = m_preferences.extractTranscript();
    // Disabled but still showing the stored choice, which applies again with the next video that
    // has sound.
    m_audio->setEnabled(!noAudio);
    m_noAudioNote->parentWidget()->setVisible(noAudio);
    m_formatRow->setVisible(audio);
    m_transcript->parentWidget()->setVisible(audio);
    m_transcript->setEnabled(!noAudio);
    // With audio and transcript both on and a video without a track, this note appears, the
    // transcript box is greyed out and the language row is hidden. With audio off, the format,
    // transcript, note and language rows all disappear, while the transcript setting is kept.
    m_needsAudioNote->parentWidget()->setVisible(audio && noAudio && transcript);
    m_languageRow->setVisible(audio && transcript && !noAudio);
}

} // namespace tarno::video
