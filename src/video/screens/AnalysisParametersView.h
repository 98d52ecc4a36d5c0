#pragma once

#include "video/VideoSceneAnalysisViewModel.h"

#include <QList>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace tarno::video {

class PresetButton;

// One slider of the panel: a real range on an integer QSlider, position i
// standing for minimum + i × step.
struct SliderScale
{
    double minimum;
    double maximum;
    double step;

    int positions() const;
    double valueAt(int position) const;
    // The nearest position, within the range.
    int positionOf(double value) const;
};

// The contents of the "分析参数" group: the mode menu with its footer, the
// traditional section (two-stage switch and its explanation, threshold,
// manual interval with presets), the AI section and the thumbnail switch.
// Every control writes its view-model property at once and follows it.
class AnalysisParametersView final : public QWidget
{
    Q_OBJECT

public:
    static const SliderScale thresholdScale;
    static const SliderScale timeIntervalScale;
    static const SliderScale frameSkipScale;
    static const SliderScale frameIntervalScale;
    static const SliderScale segmentScale;

    // The mode's description under its name.
    static QString modeDescription(VideoSceneAnalysisViewModel::AnalysisMode mode);

    explicit AnalysisParametersView(VideoSceneAnalysisViewModel& viewModel, QWidget* parent = nullptr);

private:
    void refresh();
    QSlider* addSlider(QWidget* host, QLayout* layout, const QString& name, const SliderScale& scale,
                       QLabel** value, const QString& start, const QString& end, const QString& objectName);

    VideoSceneAnalysisViewModel& m_viewModel;
    QComboBox* m_mode;
    QLabel* m_modeFooter;
    QGroupBox* m_traditional;
    QCheckBox* m_twoStage;
    QWidget* m_explanation;
    QWidget* m_intervalDivider;
    QWidget* m_interval;
    QButtonGroup* m_intervalModes;
    QWidget* m_timeBlock;
    QWidget* m_frameBlock;
    QLabel* m_traditionalFooter;
    QSlider* m_threshold;
    QLabel* m_thresholdValue;
    QSlider* m_timeInterval;
    QLabel* m_timeIntervalValue;
    QSlider* m_frameSkip;
    QLabel* m_frameSkipValue;
    QList<PresetButton*> m_timePresets;
    QList<PresetButton*> m_framePresets;
    QGroupBox* m_ai;
    QLineEdit* m_visionModel;
    QLineEdit* m_textModel;
    QSlider* m_frameInterval;
    QLabel* m_frameIntervalValue;
    QSlider* m_segment;
    QLabel* m_segmentValue;
    QCheckBox* m_thumbnails;
};

} // namespace tarno::video
