/*
 * Binds check boxes, sliders and a service panel to two sources: UserPreferences for the stored
 * values and DiarizationServiceManager for the running service. The constructor builds and
 * connects the widgets; refresh() then fills them from both sources and runs again when either
 * reports a relevant change. Controls write straight to the preferences and leave their value
 * labels to refresh(), while m_refreshing stops refresh() from storing what it has just read.
 * m_toggles and m_sliders are filled in creation order and read by position, so the building order
 * and refresh() must change together.
 */
#include "settings/screens/MeetingRecordingSettingsTab.h"

#include "meeting/DiarizationServiceManager.h"
#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "settings/screens/SettingsStyle.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace tarno::settings {

using meeting::DiarizationServiceStatus;
using preferences::localized;
using preferences::UserPreferences;

namespace {

// A fixed-width font, so the digits keep their places while a slider is dragged.
QFont valueFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

QLabel* captionLabel(const QString& text, const QColor& color, QWidget* parent)
{
    // Takes the font textLabel() chose and changes its pixel size alone. Word wrap suits the notes
    // under the page; the one-line status texts switch it off again.
    QLabel* label = textLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    label->setWordWrap(true);
    setTextColor(label, color);
    return label;
}

QPixmap dot(const QColor& color, qreal ratio)
{
    // The bitmap is sized in device pixels but drawn in logical ones: at ratio 2 it is 16 by 16
    // pixels, while the ellipse is still given as 8 by 8. The transparent fill comes first because
    // a new QPixmap holds undefined content.
    QPixmap pixmap(QSize(8, 8) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 8, 8));
    return pixmap;
}

// The keys behind the four check boxes and the five sliders. A control whose key is absent here
// would store its value, but its label and dependent widgets would stay stale until some other
// event ran refresh().
const QStringList& ownKeys()
{
    static const QStringList keys{
        QStringLiteral("enableAutoStartRecording"),    QStringLiteral("autoStartCaptureSystemAudio"),
        QStringLiteral("silenceDetectionDuration"),    QStringLiteral("silenceThreshold"),
        QStringLiteral("silenceRelativeThreshold"),    QStringLiteral("enableSpeakerDiarization"),
        QStringLiteral("autoStartDiarizationService"), QStringLiteral("diarizationMinSpeakers"),
        QStringLiteral("diarizationMaxSpeakers")};
    return keys;
}

} // namespace

// Both references are kept for the life of the tab, so the preferences and the service have to
// outlive it. The connections use the tab as context and end with it.
MeetingRecordingSettingsTab::MeetingRecordingSettingsTab(UserPreferences& preferences,
                                                         meeting::DiarizationServiceManager& service,
                                                         QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_service(service)
{
    setObjectName(QStringLiteral("meetingSettingsTab"));
    const QColor secondary = secondaryColor(palette());
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 16, 20, 16);
    page->setSpacing(8);
    auto* group = new QGroupBox(localized(u"会议记录"), this);
    auto* rows = new QVBoxLayout(group);
    rows->setSpacing(8);
    page->addWidget(group);

    // The toggles in the order refresh() reads their settings.
    const auto addToggle = [&](const char16_t* label, void (UserPreferences::*write)(bool), QWidget* parent) {
        auto* box = new QCheckBox(localized(label), parent);
        box->setAccessibleName(box->text());
        // write is captured by value, since the handler outlives this call. The flag test keeps
        // the setChecked() calls in refresh() from reaching the setter.
        connect(box, &QCheckBox::toggled, this, [this, write](bool on) {
            if (!m_refreshing)
                (m_preferences.*write)(on);
        });
        m_toggles << box;
        return box;
    };

    rows->addWidget(
        addToggle(u"检测到会议时自动开始录音", &UserPreferences::setEnableAutoStartRecording, group));
    m_captureSystemAudio =
        addToggle(u"自动开始同时捕获系统音频", &UserPreferences::setAutoStartCaptureSystemAudio, group);
    // The indent marks this switch as dependent on the one above; refresh() hides it while
    // automatic recording is off.
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(20, 0, 0, 0);
    inset->addWidget(m_captureSystemAudio);
    rows->addLayout(inset);
    rows->addWidget(divider(group));

    // A slider line: the name, its value at the trailing end, the slider below.
    const auto addSlider = [&](QBoxLayout* into, QWidget* parent, const char16_t* name, int steps) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->addWidget(textLabel(localized(name), parent));
        line->addStretch(1);
        QLabel* value = textLabel(QString(), parent);
        value->setFont(valueFont());
        setTextColor(value, secondary);
        line->addWidget(value);
        column->addLayout(line);
        auto* slider = new QSlider(Qt::Horizontal, parent);
        // A QSlider holds whole numbers, so the position counts steps from 0 to steps inclusive,
        // and the step tables convert between it and the real value.
        slider->setRange(0, steps);
        slider->setAccessibleName(localized(name));
        column->addWidget(slider);
        into->addLayout(column);
        // The value label starts empty and is filled by refresh(). The place in the list matters:
        // 0 to 2 are the silence sliders, 3 and 4 the speaker counts.
        m_sliders.append({localized(name), slider, value});
        return slider;
    };

    auto* silence = new QVBoxLayout;
    silence->setSpacing(12);
    silence->setContentsMargins(0, 4, 0, 4);
    silence->addWidget(textLabel(localized(u"静音检测设置"), group, 0, QFont::DemiBold));
    QSlider* duration = addSlider(silence, group, u"静音检测时长", kSilenceDurationSteps.steps);
    // The handler stores the value and does no more; the text beside the slider changes when
    // settingChanged leads back to refresh().
    connect(duration, &QSlider::valueChanged, this, [this](int position) {
        if (!m_refreshing)
            m_preferences.setSilenceDetectionDuration(kSilenceDurationSteps.valueAt(position));
    });
    QSlider* threshold = addSlider(silence, group, u"绝对阈值", kSilenceThresholdSteps.steps);
    connect(threshold, &QSlider::valueChanged, this, [this](int position) {
        if (!m_refreshing)
            m_preferences.setSilenceThreshold(float(kSilenceThresholdSteps.valueAt(position)));
    });
    QSlider* relative = addSlider(silence, group, u"相对阈值", kRelativeThresholdSteps.steps);
    connect(relative, &QSlider::valueChanged, this, [this](int position) {
        if (!m_refreshing)
            m_preferences.setSilenceRelativeThreshold(float(kRelativeThresholdSteps.valueAt(position)));
    });
    rows->addLayout(silence);
    rows->addWidget(divider(group));

    auto* diarization = new QVBoxLayout;
    diarization->setSpacing(12);
    diarization->setContentsMargins(0, 4, 0, 4);
    QCheckBox* enable = addToggle(u"启用说话人分离", &UserPreferences::setEnableSpeakerDiarization, group);
    QFont headline = enable->font();
    headline.setWeight(QFont::DemiBold);
    enable->setFont(headline);
    diarization->addWidget(enable);

    // The service panel and the speaker counts hang from this one widget, so refresh() can show or
    // hide them with a single call.
    m_diarizationDetails = new QWidget(group);
    auto* details = new QVBoxLayout(m_diarizationDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(12);

    QWidget* box = roundedBox(withOpacity(secondary, 0.05), 8, m_diarizationDetails);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(12, 8, 12, 8);
    boxColumn->setSpacing(12);
    auto* statusLine = new QHBoxLayout;
    QLabel* statusName = textLabel(localized(u"服务状态"), box);
    setTextColor(statusName, secondary);
    statusLine->addWidget(statusName);
    statusLine->addStretch(1);
    m_statusDot = new QLabel(box);
    m_statusDot->setFixedSize(8, 8);
    statusLine->addWidget(m_statusDot);
    statusLine->addSpacing(6);
    m_status = captionLabel(QString(), secondary, box);
    m_status->setObjectName(QStringLiteral("diarizationStatus"));
    m_status->setWordWrap(false);
    statusLine->addWidget(m_status);
    boxColumn->addLayout(statusLine);

    m_modelLine = new QWidget(box);
    auto* modelLine = new QHBoxLayout(m_modelLine);
    modelLine->setContentsMargins(0, 0, 0, 0);
    QLabel* modelName = textLabel(localized(u"模型状态"), m_modelLine);
    setTextColor(modelName, secondary);
    modelLine->addWidget(modelName);
    modelLine->addStretch(1);
    m_modelSymbol = new QLabel(m_modelLine);
    m_modelSymbol->setFixedSize(12, 12);
    modelLine->addWidget(m_modelSymbol);
    modelLine->addSpacing(6);
    m_model = captionLabel(QString(), secondary, m_modelLine);
    m_model->setWordWrap(false);
    modelLine->addWidget(m_model);
    boxColumn->addWidget(m_modelLine);

    auto* buttonLine = new QHBoxLayout;
    buttonLine->setSpacing(8);
    m_serviceButton = new QPushButton(box);
    m_serviceButton->setObjectName(QStringLiteral("diarizationServiceButton"));
    m_serviceButton->setAutoDefault(false);
    // The status is read at the click, not remembered from the last drawing of the button, so the
    // action fits the service as it is now.
    connect(m_serviceButton, &QPushButton::clicked, this, [this] {
        if (m_service.status() == DiarizationServiceStatus::running)
            m_service.stopService();
        else
            startService();
    });
    buttonLine->addWidget(m_serviceButton);
    buttonLine->addStretch(1);
    boxColumn->addLayout(buttonLine);

    boxColumn->addWidget(
        addToggle(u"应用启动时自动启动服务", &UserPreferences::setAutoStartDiarizationService, box));
    // Filled when a start requested from this tab fails. It is separate from the status line
    // above, which shows the service's own message.
    m_error = captionLabel(QString(), systemRed(), box);
    m_error->setObjectName(QStringLiteral("diarizationError"));
    boxColumn->addWidget(m_error);
    details->addWidget(box);

    auto* padded = new QVBoxLayout;
    padded->setContentsMargins(0, 8, 0, 8);
    padded->addWidget(divider(m_diarizationDetails));
    details->addLayout(padded);

    auto* counts = new QVBoxLayout;
    counts->setSpacing(12);
    counts->setContentsMargins(20, 8, 0, 0);
    // Builds one speaker-count line and returns its clear button, which refresh() disables while
    // the count is unset. The minimum has to be created before the maximum, because refresh()
    // expects them at positions 3 and 4 of m_sliders.
    const auto addCount = [&](const char16_t* name, SpeakerBound bound, int upper) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->addWidget(textLabel(localized(name), m_diarizationDetails));
        line->addStretch(1);
        QLabel* value = textLabel(QString(), m_diarizationDetails);
        value->setFont(valueFont());
        setTextColor(value, secondary);
        line->addWidget(value);
        column->addLayout(line);
        auto* control = new QHBoxLayout;
        control->setSpacing(8);
        auto* slider = new QSlider(Qt::Horizontal, m_diarizationDetails);
        // Set before valueChanged is connected below. A new slider stands at 0, so raising the
        // lower end to 1 moves it and emits the signal; with the handler already in place, that
        // would store a count nobody chose.
        slider->setRange(1, upper);
        slider->setAccessibleName(localized(name));
        control->addWidget(slider, 1);
        auto* clear = new QPushButton(localized(u"清除"), m_diarizationDetails);
        clear->setAutoDefault(false);
        nameAfterText(clear);
        QFont caption = clear->font();
        caption.setPixelSize(10);
        clear->setFont(caption);
        control->addWidget(clear);
        column->addLayout(control);
        counts->addLayout(column);
        m_sliders.append({localized(name), slider, value});
        connect(slider, &QSlider::valueChanged, this, [this, bound](int position) {
            if (!m_refreshing)
                setSpeakerCount(m_preferences, bound, speakerCountFromSlider(position));
        });
        // Stores an empty count, which means no limit is set. No m_refreshing test is needed, as
        // refresh() does not click buttons; the slider and its text follow through settingChanged.
        connect(clear, &QPushButton::clicked, this,
                [this, bound] { setSpeakerCount(m_preferences, bound, std::nullopt); });
        return clear;
    };
    m_clearMin = addCount(u"最小说话人数量", SpeakerBound::minimum, 10);
    m_clearMax = addCount(u"最大说话人数量", SpeakerBound::maximum, 20);
    details->addLayout(counts);
    diarization->addWidget(m_diarizationDetails);
    rows->addLayout(diarization);

    // The section's footer.
    auto* footer = new QVBoxLayout;
    footer->setSpacing(8);
    m_autoStartNote = textLabel(localized(u"启用后，检测到会议软件时会自动开始录音，无需手动确认。"), this);
    m_autoStartNote->setWordWrap(true);
    footer->addWidget(m_autoStartNote);
    m_blackHoleNote =
        captionLabel(localized(u"系统音频捕获需要安装 BlackHole 虚拟音频设备。"), secondary, this);
    footer->addWidget(m_blackHoleNote);
    m_silenceNote = captionLabel(
        localized(
            u"静音检测：当说话人停顿达到设定时长且录音>="
            u"3秒时，自动转写前一段音频。混合检测算法结合绝对阈值和相对下降检测，能更好地适应环境噪音。"),
        secondary, this);
    m_silenceNote->setContentsMargins(0, 4, 0, 0);
    footer->addWidget(m_silenceNote);
    m_diarizationNote = captionLabel(localized(u"说话人分离：自动识别和区分不同的说话人。如果知道会议的人数范"
                                               u"围，可以设置最小/最大说话人数量以提高准确性。"
                                               u"不设置时，模型会自动检测说话人数量。"),
                                     secondary, this);
    m_diarizationNote->setContentsMargins(0, 4, 0, 0);
    footer->addWidget(m_diarizationNote);
    page->addLayout(footer);
    page->addStretch(1);

    connect(&m_preferences, &UserPreferences::settingChanged, this, [this](const QString& key) {
        if (ownKeys().contains(key))
            refresh();
    });
    connect(&m_service, &meeting::DiarizationServiceManager::statusChanged, this, [this] {
        // A start that failed with serviceNotReady leaves its message and m_notReadyError set.
        // When the service reaches running after all, the exchange returns true, clears the flag
        // and the message goes. The status is tested first, so other status changes do not use up
        // the flag, and messages from other errors stay until the next start.
        if (m_service.status() == DiarizationServiceStatus::running && std::exchange(m_notReadyError, false))
            m_errorMessage.reset();
        refresh();
    });
    connect(&m_service, &meeting::DiarizationServiceManager::isModelLoadedChanged, this,
            [this] { refresh(); });
    // The first fill: until here the value labels are empty and the dependent parts are not yet
    // hidden.
    refresh();
}

void MeetingRecordingSettingsTab::startService()
{
    // Flag and message are set and shown before the request goes out, so the button is already
    // disabled while the answer is pending and an old error is gone. It also means that a callback
    // run at once still has the last word.
    m_isStartingService = true;
    m_errorMessage.reset();
    refresh();
    m_service.startService(this, [this](const Result<void>& result) {
        // Cleared on success and failure alike; otherwise the button would stay disabled after a
        // failed start.
        m_isStartingService = false;
        if (!result)
            m_errorMessage = result.error().message;
        // A service that was only slow may answer later: then the message goes.
        m_notReadyError = !result && result.error().code == int(meeting::DiarizationServiceError::serviceNotReady);
        refresh();
    });
}

void MeetingRecordingSettingsTab::refresh()
{
    // setChecked() and setValue() below emit signals when they change something. While this flag
    // is set the handlers store nothing; without it, a stored value between two slider steps could
    // be replaced by the nearest position, and an unset speaker count could become a number.
    m_refreshing = true;
    const bool autoStart = m_preferences.enableAutoStartRecording();
    const bool captureAudio = m_preferences.autoStartCaptureSystemAudio();
    const bool diarize = m_preferences.enableSpeakerDiarization();
    // In the order of the addToggle() calls, so index 2 is speaker separation and index 3 the
    // automatic service start. A new toggle needs an entry at the matching place, or it shows
    // another setting's state.
    const QList<bool> toggles{autoStart, captureAudio, diarize, m_preferences.autoStartDiarizationService()};
    for (qsizetype i = 0; i < m_toggles.size() && i < toggles.size(); ++i)
        m_toggles[i]->setChecked(toggles[i]);
    // Hiding leaves the stored choice alone, so it is there again when automatic recording is
    // turned back on.
    m_captureSystemAudio->setVisible(autoStart);

    const double duration = m_preferences.silenceDetectionDuration();
    const float threshold = m_preferences.silenceThreshold();
    const float relative = m_preferences.silenceRelativeThreshold();
    // An unset count is an empty optional. The slider needs a position even then, and
    // speakerSliderValue() supplies one, so the handle alone does not tell whether a count is set;
    // the clear button is enabled just when it is.
    const preferences::SpeakerCount minimum = speakerCount(m_preferences, SpeakerBound::minimum);
    const preferences::SpeakerCount maximum = speakerCount(m_preferences, SpeakerBound::maximum);
    // The text is made from the stored value, not from the slider position, so the rounding to a
    // step does not affect what is passed to the label's formatter.
    m_sliders[0].slider->setValue(kSilenceDurationSteps.positionOf(duration));
    m_sliders[0].value->setText(silenceDurationText(duration));
    m_sliders[1].slider->setValue(kSilenceThresholdSteps.positionOf(threshold));
    m_sliders[1].value->setText(silenceThresholdText(threshold));
    m_sliders[2].slider->setValue(kRelativeThresholdSteps.positionOf(relative));
    m_sliders[2].value->setText(relativeThresholdText(relative));
    m_sliders[3].slider->setValue(int(speakerSliderValue(minimum, SpeakerBound::minimum)));
    m_sliders[3].value->setText(speakerCountText(minimum));
    m_sliders[4].slider->setValue(int(speakerSliderValue(maximum, SpeakerBound::maximum)));
    m_sliders[4].value->setText(speakerCountText(maximum));
    m_clearMin->setEnabled(minimum.has_value());
    m_clearMax->setEnabled(maximum.has_value());

    m_diarizationDetails->setVisible(diarize);
    const DiarizationServiceStatus status = m_service.status();
    QString text;
    // There is no default branch, so a compiler can point out a status added later. Such a status
    // would leave the text empty and the dot in its former colour.
    switch (status) {
    case DiarizationServiceStatus::stopped:
        m_statusColor = systemGray();
        text = localized(u"已停止");
        break;
    case DiarizationServiceStatus::starting:
        m_statusColor = systemOrange();
        text = localized(u"启动中");
        break;
    case DiarizationServiceStatus::running:
        m_statusColor = systemGreen();
        text = localized(u"运行中");
        break;
    case DiarizationServiceStatus::error:
        m_statusColor = systemRed();
        text = localized(u"错误: ") + m_service.statusMessage();
        break;
    }
    // Drawn anew at each refresh, since both the colour and the screen's pixel ratio can differ
    // from last time.
    m_statusDot->setPixmap(dot(m_statusColor, devicePixelRatioF()));
    m_status->setText(text);

    const bool running = status == DiarizationServiceStatus::running;
    // The model's state is shown for a running service only. The symbol and text are still set
    // while the line is hidden, so they are current when it appears.
    m_modelLine->setVisible(running);
    const bool loaded = m_service.isModelLoaded();
    // No speaker model installed: the service's own method tells speakers apart.
    const bool builtIn = !loaded && m_service.usesBuiltInMethod();
    // Three outcomes, with loaded taking precedence: a loaded model gives a green check mark, the
    // built-in method a grey one, and neither of them an orange arrow with the downloading text.
    m_modelSymbol->setPixmap(settingsSymbol(loaded || builtIn ? QStringLiteral("checkmark.circle.fill")
                                                              : QStringLiteral("arrow.down.circle"),
                                            loaded ? systemGreen() : builtIn ? systemGray() : systemOrange(), 12,
                                            devicePixelRatioF()));
    m_model->setText(loaded    ? localized(u"已加载")
                     : builtIn ? localized(u"未安装说话人模型，使用内置方法")
                               : localized(u"下载中..."));
    m_model->setAccessibleName(m_model->text());

    // Running is tested before m_isStartingService, so stopping is offered as soon as the service
    // reports it runs, even if the start callback has not come yet. Otherwise a pending start
    // disables the button, which keeps a second click from sending another request.
    if (running) {
        m_serviceButton->setIcon(
            settingsSymbolIcon(QStringLiteral("stop.circle"), palette().color(QPalette::ButtonText), 14));
        m_serviceButton->setText(localized(u"停止服务"));
        m_serviceButton->setEnabled(true);
    } else {
        m_serviceButton->setIcon(
            settingsSymbolIcon(QStringLiteral("play.circle"), palette().color(QPalette::ButtonText), 14));
        m_serviceButton->setText(m_isStartingService ? localized(u"启动中...") : localized(u"启动服务"));
        m_serviceButton->setEnabled(!m_isStartingService);
    }
    nameAfterText(m_serviceButton);
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));

    m_autoStartNote->setVisible(autoStart);
    // Needs both switches: with capture stored as on but automatic recording off, the capture box
    // is hidden and so is its note.
    m_blackHoleNote->setVisible(autoStart && captureAudio);
    m_diarizationNote->setVisible(diarize);
    // Cleared after the last control is set, so that from here on user input is stored again.
    m_refreshing = false;
}

// Compares with the localized text on the box, not with a settings key; null when no box carries
// it.
QCheckBox* MeetingRecordingSettingsTab::toggle(const QString& text) const
{
    for (QCheckBox* box : m_toggles) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

// Looks through the silence sliders and the speaker counts alike, by localized name; null when
// none fits.
QSlider* MeetingRecordingSettingsTab::slider(const QString& name) const
{
    for (const SliderLine& line : m_sliders) {
        if (line.name == name)
            return line.slider;
    }
    return nullptr;
}

// Returns the text as last written by refresh(); an unknown name gives an empty string, the same
// as a label not yet filled.
QString MeetingRecordingSettingsTab::valueText(const QString& name) const
{
    for (const SliderLine& line : m_sliders) {
        if (line.name == name)
            return line.value->text();
    }
    return {};
}

QString MeetingRecordingSettingsTab::statusText() const
{
    return m_status->text();
}

QString MeetingRecordingSettingsTab::modelText() const
{
    // isVisibleTo() asks whether the line would show if the tab did, so the answer holds before
    // the window is opened. It also takes in the parents between: with speaker separation off, the
    // details are hidden and the result is empty even for a running service.
    return m_modelLine->isVisibleTo(this) ? m_model->text() : QString();
}

QStringList MeetingRecordingSettingsTab::footerTexts() const
{
    // Gathers the notes from top to bottom as they stand on the page. With automatic recording and
    // speaker separation both off, the list holds the silence note alone, as refresh() does not
    // hide that one.
    QStringList texts;
    for (QLabel* label : {m_autoStartNote, m_blackHoleNote, m_silenceNote, m_diarizationNote}) {
        if (label->isVisibleTo(this))
            texts << label->text();
    }
    return texts;
}

} // namespace tarno::settings
