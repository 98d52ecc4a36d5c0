#include "video/screens/AnalysisParametersView.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "video/screens/PresetButton.h"
#include "video/screens/VideoScreenStyle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarno::video {

using preferences::localized;
using preferences::localizedFormat;
using Model = VideoSceneAnalysisViewModel;

namespace {

constexpr int kDescriptionRole = Qt::UserRole + 1;

// The menu's items: the mode's name over its description in caption size.
class ModeItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QFontMetrics fm(captionFont(option.font));
        size.setHeight(size.height() + 2 + fm.height() + 4);
        size.setWidth(
            std::max(size.width(), fm.horizontalAdvance(index.data(kDescriptionRole).toString()) + 24));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString name = opt.text;
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QRect area = opt.rect.adjusted(12, 2, -8, -2);
        const QFontMetrics fm(opt.font);
        painter->save();
        painter->setPen(text);
        painter->setFont(opt.font);
        painter->drawText(QRect(area.left(), area.top(), area.width(), fm.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, name);
        const QFont caption = captionFont(opt.font);
        painter->setFont(caption);
        painter->setPen(withOpacity(text, 0.6));
        painter->drawText(
            QRect(area.left(), area.top() + fm.height() + 2, area.width(), QFontMetrics(caption).height()),
            Qt::AlignLeft | Qt::AlignVCenter, index.data(kDescriptionRole).toString());
        painter->restore();
    }

private:
    static QFont captionFont(QFont font)
    {
        font.setPointSizeF(font.pointSizeF() * 0.85);
        return font;
    }
};

QFont captionOf(const QWidget* w)
{
    QFont f = w->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}

QLabel* captionLabel(const QString& text, QWidget* parent, bool secondary = true)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(captionOf(label));
    label->setWordWrap(true);
    if (secondary)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A section: its header as the group's title, its footer under the content.
QGroupBox* section(const QString& header, QWidget* parent, QVBoxLayout** content)
{
    auto* box = new QGroupBox(header, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(10);
    *content = layout;
    return box;
}

} // namespace

const SliderScale AnalysisParametersView::thresholdScale{0.1, 0.8, 0.05};
const SliderScale AnalysisParametersView::timeIntervalScale{0.05, 10.0, 0.05};
const SliderScale AnalysisParametersView::frameSkipScale{1, 200, 1};
const SliderScale AnalysisParametersView::frameIntervalScale{1.0, 5.0, 0.5};
const SliderScale AnalysisParametersView::segmentScale{3.0, 10.0, 0.5};

int SliderScale::positions() const
{
    return int(std::lround((maximum - minimum) / step)) + 1;
}

double SliderScale::valueAt(int position) const
{
    // Whole hundredths: 0.1 + 3 × 0.05 is 0.25, not 0.25000000000000006.
    return std::round((minimum + position * step) * 100) / 100;
}

int SliderScale::positionOf(double value) const
{
    return std::clamp(int(std::lround((value - minimum) / step)), 0, positions() - 1);
}

QString AnalysisParametersView::modeDescription(Model::AnalysisMode mode)
{
    switch (mode) {
    case Model::AnalysisMode::traditional:
        return QStringLiteral(u"基于像素差异的快速分析");
    case Model::AnalysisMode::aiPowered:
        return QStringLiteral(u"AI理解语义变化，更智能");
    case Model::AnalysisMode::hybrid:
        return QStringLiteral(u"传统方法+AI优化");
    }
    return {};
}

QSlider* AnalysisParametersView::addSlider(QWidget* host, QLayout* layout, const QString& name,
                                           const SliderScale& scale, QLabel** value, const QString& start,
                                           const QString& end, const QString& objectName)
{
    auto* row = new QHBoxLayout;
    QLabel* title = plainLabel(name, host);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    row->addWidget(title);
    row->addStretch(1);
    *value = plainLabel(QString(), host);
    (*value)->setObjectName(objectName + QStringLiteral("Value"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF((*value)->font().pointSizeF());
    (*value)->setFont(mono);
    row->addWidget(*value);
    static_cast<QBoxLayout*>(layout)->addLayout(row);

    auto* slider = new QSlider(Qt::Horizontal, host);
    slider->setObjectName(objectName);
    slider->setAccessibleName(name);
    slider->setRange(0, scale.positions() - 1);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    if (start.isEmpty()) {
        static_cast<QBoxLayout*>(layout)->addWidget(slider);
        return slider;
    }
    auto* ends = new QHBoxLayout;
    ends->setSpacing(8);
    ends->addWidget(captionLabel(start, host, false));
    ends->addWidget(slider, 1);
    ends->addWidget(captionLabel(end, host, false));
    static_cast<QBoxLayout*>(layout)->addLayout(ends);
    return slider;
}

AnalysisParametersView::AnalysisParametersView(Model& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("analysisParameters"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(12);

    // Mode.
    QVBoxLayout* modeLayout = nullptr;
    QGroupBox* modeBox = section(localized(u"分析模式"), this, &modeLayout);
    modeBox->setObjectName(QStringLiteral("modeSection"));
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(plainLabel(localized(u"分析模式"), modeBox));
    modeRow->addStretch(1);
    m_mode = new QComboBox(modeBox);
    m_mode->setObjectName(QStringLiteral("analysisModePicker"));
    m_mode->setAccessibleName(localized(u"分析模式"));
    m_mode->setItemDelegate(new ModeItemDelegate(m_mode));
    for (Model::AnalysisMode mode : Model::allAnalysisModes()) {
        m_mode->addItem(Model::rawValue(mode).toString(), QVariant::fromValue(int(mode)));
        m_mode->setItemData(m_mode->count() - 1, modeDescription(mode), kDescriptionRole);
        m_mode->setItemData(m_mode->count() - 1, modeDescription(mode), Qt::ToolTipRole);
    }
    modeRow->addWidget(m_mode);
    modeLayout->addLayout(modeRow);
    m_modeFooter = captionLabel(QString(), modeBox, false);
    m_modeFooter->setObjectName(QStringLiteral("modeFooter"));
    modeLayout->addWidget(m_modeFooter);
    layout->addWidget(modeBox);
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        m_viewModel.setAnalysisMode(Model::AnalysisMode(m_mode->itemData(index).toInt()));
    });

    // Traditional method.
    QVBoxLayout* t = nullptr;
    m_traditional = section(localized(u"传统方法参数"), this, &t);
    m_traditional->setObjectName(QStringLiteral("traditionalSection"));
    m_twoStage = new QCheckBox(localized(u"智能两阶段检测（推荐）"), m_traditional);
    m_twoStage->setObjectName(QStringLiteral("smartTwoStage"));
    connect(m_twoStage, &QCheckBox::toggled, &m_viewModel, &Model::setUseSmartTwoStage);
    t->addWidget(m_twoStage);

    m_explanation = new QWidget(m_traditional);
    m_explanation->setObjectName(QStringLiteral("twoStageExplanation"));
    auto* e = new QVBoxLayout(m_explanation);
    e->setContentsMargins(0, 4, 0, 4);
    e->setSpacing(6);
    auto* eHead = new QHBoxLayout;
    eHead->setSpacing(4);
    auto* sparkles = new QLabel(m_explanation);
    sparkles->setPixmap(videoSymbolPixmap(QStringLiteral("sparkles"), systemBlue(), 14));
    eHead->addWidget(sparkles);
    QLabel* eTitle = plainLabel(localized(u"自动两阶段检测"), m_explanation);
    QFont medium = eTitle->font();
    medium.setWeight(QFont::Medium);
    eTitle->setFont(medium);
    eHead->addWidget(eTitle);
    eHead->addStretch(1);
    e->addLayout(eHead);
    e->addWidget(captionLabel(localized(u"• 第一阶段：每3.9秒快速扫描，找到候选关键节点"), m_explanation));
    e->addWidget(captionLabel(
        localized(u"• 第二阶段：在每个候选节点前后（前15秒到后10秒）每1.1秒精细检测，精确定位关键帧"),
        m_explanation));
    t->addWidget(m_explanation);
    t->addWidget(divider(m_traditional));

    auto* thresholdBlock = new QVBoxLayout;
    thresholdBlock->setSpacing(12);
    auto* thresholdSlider = new QVBoxLayout;
    thresholdSlider->setSpacing(8);
    m_threshold =
        addSlider(m_traditional, thresholdSlider, localized(u"变更阈值"), thresholdScale, &m_thresholdValue,
                  QStringLiteral("10%"), QStringLiteral("80%"), QStringLiteral("thresholdSlider"));
    m_threshold->setAccessibleName(localized(u"阈值"));
    thresholdBlock->addLayout(thresholdSlider);
    thresholdBlock->addWidget(
        captionLabel(localized(u"阈值越低，检测越敏感，会检测到更多变更点"), m_traditional));
    t->addLayout(thresholdBlock);
    connect(m_threshold, &QSlider::valueChanged, this,
            [this](int i) { m_viewModel.setThreshold(thresholdScale.valueAt(i)); });

    m_intervalDivider = divider(m_traditional);
    t->addWidget(m_intervalDivider);
    m_interval = new QWidget(m_traditional);
    m_interval->setObjectName(QStringLiteral("intervalBlock"));
    auto* iv = new QVBoxLayout(m_interval);
    iv->setContentsMargins(0, 0, 0, 0);
    iv->setSpacing(12);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(plainLabel(localized(u"分析间隔方式"), m_interval));
    // A segmented choice: two exclusive buttons side by side.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_intervalModes = new QButtonGroup(m_interval);
    m_intervalModes->setExclusive(true);
    for (Model::AnalysisIntervalMode mode : Model::allIntervalModes()) {
        auto* segment = new QPushButton(Model::rawValue(mode).toString(), m_interval);
        segment->setObjectName(mode == Model::AnalysisIntervalMode::timeBased
                                   ? QStringLiteral("intervalTimeBased")
                                   : QStringLiteral("intervalFrameBased"));
        segment->setAccessibleName(segment->text());
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        m_intervalModes->addButton(segment, int(mode));
        segments->addWidget(segment, 1);
    }
    intervalRow->addLayout(segments, 1);
    iv->addLayout(intervalRow);
    connect(m_intervalModes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            m_viewModel.setIntervalMode(Model::AnalysisIntervalMode(id));
    });

    const auto presetsRow = [this](QWidget* host, QVBoxLayout* block, QList<PresetButton*>& list,
                                   const QList<std::pair<QString, double>>& presets, bool frames) {
        auto* quick = new QVBoxLayout;
        quick->setSpacing(6);
        quick->addWidget(captionLabel(localized(u"快速选择:"), host));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (const auto& [title, value] : presets) {
            auto* button = new PresetButton(
                title, value, frames ? double(m_viewModel.frameSkip()) : m_viewModel.timeInterval(),
                [this, value, frames] {
                    if (frames)
                        m_viewModel.setFrameSkip(int(value));
                    else
                        m_viewModel.setTimeInterval(value);
                },
                host);
            row->addWidget(button);
            list.append(button);
        }
        row->addStretch(1);
        quick->addLayout(row);
        block->addLayout(quick);
    };

    m_timeBlock = new QWidget(m_interval);
    m_timeBlock->setObjectName(QStringLiteral("timeBlock"));
    auto* tb = new QVBoxLayout(m_timeBlock);
    tb->setContentsMargins(0, 0, 0, 0);
    tb->setSpacing(12);
    presetsRow(m_timeBlock, tb, m_timePresets,
               {{QStringLiteral(u"0.1秒"), 0.1},
                {QStringLiteral(u"0.5秒"), 0.5},
                {QStringLiteral(u"1秒"), 1.0},
                {QStringLiteral(u"5秒"), 5.0},
                {QStringLiteral(u"10秒"), 10.0}},
               false);
    auto* timeSlider = new QVBoxLayout;
    timeSlider->setSpacing(8);
    m_timeInterval =
        addSlider(m_timeBlock, timeSlider, localized(u"时间间隔"), timeIntervalScale, &m_timeIntervalValue,
                  QStringLiteral("0.05s"), QStringLiteral("10s"), QStringLiteral("timeIntervalSlider"));
    tb->addLayout(timeSlider);
    tb->addWidget(
        captionLabel(localized(u"间隔越小，分析越精细但速度越慢。建议：快速预览用5-10秒，精细分析用0.1-1秒"),
                     m_timeBlock));
    iv->addWidget(m_timeBlock);
    connect(m_timeInterval, &QSlider::valueChanged, this,
            [this](int i) { m_viewModel.setTimeInterval(timeIntervalScale.valueAt(i)); });

    m_frameBlock = new QWidget(m_interval);
    m_frameBlock->setObjectName(QStringLiteral("frameBlock"));
    auto* fb = new QVBoxLayout(m_frameBlock);
    fb->setContentsMargins(0, 0, 0, 0);
    fb->setSpacing(12);
    presetsRow(m_frameBlock, fb, m_framePresets,
               {{QStringLiteral(u"10帧"), 10},
                {QStringLiteral(u"30帧"), 30},
                {QStringLiteral(u"50帧"), 50},
                {QStringLiteral(u"100帧"), 100},
                {QStringLiteral(u"200帧"), 200}},
               true);
    auto* frameSlider = new QVBoxLayout;
    frameSlider->setSpacing(8);
    m_frameSkip =
        addSlider(m_frameBlock, frameSlider, localized(u"跳帧数"), frameSkipScale, &m_frameSkipValue,
                  QStringLiteral("1"), QStringLiteral("200"), QStringLiteral("frameSkipSlider"));
    fb->addLayout(frameSlider);
    fb->addWidget(captionLabel(
        localized(u"数值越大，分析越快但可能遗漏变化。建议：快速预览用100-200帧，精细分析用10-50帧"),
        m_frameBlock));
    iv->addWidget(m_frameBlock);
    // The slider works on a real number; frameSkip keeps its whole part.
    connect(m_frameSkip, &QSlider::valueChanged, this,
            [this](int i) { m_viewModel.setFrameSkip(int(std::trunc(frameSkipScale.valueAt(i)))); });

    t->addWidget(m_interval);
    m_traditionalFooter = captionLabel(QString(), m_traditional, false);
    m_traditionalFooter->setObjectName(QStringLiteral("traditionalFooter"));
    t->addWidget(m_traditionalFooter);
    layout->addWidget(m_traditional);

    // AI.
    QVBoxLayout* a = nullptr;
    m_ai = section(localized(u"AI 分析参数"), this, &a);
    m_ai->setObjectName(QStringLiteral("aiSection"));
    const auto modelField = [this, a](const QString& title, const QString& objectName) {
        auto* row = new QHBoxLayout;
        row->addWidget(plainLabel(title, m_ai));
        auto* field = new QLineEdit(m_ai);
        field->setObjectName(objectName);
        field->setAccessibleName(title);
        field->setPlaceholderText(title);
        row->addWidget(field, 1);
        a->addLayout(row);
        return field;
    };
    m_visionModel = modelField(localized(u"视觉模型"), QStringLiteral("visionModelField"));
    m_textModel = modelField(localized(u"文本模型"), QStringLiteral("textModelField"));
    connect(m_visionModel, &QLineEdit::textEdited, &m_viewModel, &Model::setVisionModel);
    connect(m_textModel, &QLineEdit::textEdited, &m_viewModel, &Model::setTextModel);
    auto* aiSliders = new QVBoxLayout;
    aiSliders->setSpacing(8);
    m_frameInterval = addSlider(m_ai, aiSliders, localized(u"帧分析间隔"), frameIntervalScale,
                                &m_frameIntervalValue, {}, {}, QStringLiteral("frameIntervalSlider"));
    m_segment = addSlider(m_ai, aiSliders, localized(u"音频分段时长"), segmentScale, &m_segmentValue, {}, {},
                          QStringLiteral("segmentSlider"));
    a->addLayout(aiSliders);
    a->addWidget(captionLabel(localized(u"AI 分析需要先在设置中配置 Ollama API 端点"), m_ai, false));
    layout->addWidget(m_ai);
    connect(m_frameInterval, &QSlider::valueChanged, this,
            [this](int i) { m_viewModel.setFrameInterval(frameIntervalScale.valueAt(i)); });
    connect(m_segment, &QSlider::valueChanged, this,
            [this](int i) { m_viewModel.setAudioSegmentDuration(segmentScale.valueAt(i)); });

    // Thumbnails.
    auto* thumbBox = new QGroupBox(this);
    thumbBox->setObjectName(QStringLiteral("thumbnailSection"));
    auto* thumbLayout = new QVBoxLayout(thumbBox);
    m_thumbnails = new QCheckBox(localized(u"提取关键点截图"), thumbBox);
    m_thumbnails->setObjectName(QStringLiteral("extractThumbnails"));
    connect(m_thumbnails, &QCheckBox::toggled, &m_viewModel, &Model::setExtractThumbnails);
    thumbLayout->addWidget(m_thumbnails);
    layout->addWidget(thumbBox);

    for (auto signal :
         {&Model::analysisModeChanged, &Model::thresholdChanged, &Model::extractThumbnailsChanged,
          &Model::useSmartTwoStageChanged, &Model::intervalModeChanged, &Model::timeIntervalChanged,
          &Model::frameSkipChanged, &Model::visionModelChanged, &Model::textModelChanged,
          &Model::frameIntervalChanged, &Model::audioSegmentDurationChanged})
        connect(&m_viewModel, signal, this, &AnalysisParametersView::refresh);
    refresh();
}

void AnalysisParametersView::refresh()
{
    const Model::AnalysisMode mode = m_viewModel.analysisMode();
    const bool twoStage = m_viewModel.useSmartTwoStage();
    const bool timeBased = m_viewModel.intervalMode() == Model::AnalysisIntervalMode::timeBased;

    // The controls follow the model without writing back.
    const QSignalBlocker b1(m_mode), b2(m_twoStage), b3(m_threshold), b4(m_intervalModes), b5(m_timeInterval),
        b6(m_frameSkip), b7(m_frameInterval), b8(m_segment), b9(m_thumbnails);
    m_mode->setCurrentIndex(m_mode->findData(int(mode)));
    m_modeFooter->setText(modeDescription(mode));
    m_traditional->setVisible(mode != Model::AnalysisMode::aiPowered);
    m_ai->setVisible(mode != Model::AnalysisMode::traditional);

    m_twoStage->setChecked(twoStage);
    m_explanation->setVisible(twoStage);
    m_intervalDivider->setVisible(!twoStage);
    m_interval->setVisible(!twoStage);
    m_traditionalFooter->setText(twoStage
                                     ? localized(u"智能两阶段检测会自动优化检测精度和速度，无需手动设置间隔")
                                     : localized(u"关闭智能检测后，可手动设置分析间隔"));
    if (QAbstractButton* segment = m_intervalModes->button(int(m_viewModel.intervalMode())))
        segment->setChecked(true);
    m_timeBlock->setVisible(timeBased);
    m_frameBlock->setVisible(!timeBased);

    m_threshold->setValue(thresholdScale.positionOf(m_viewModel.threshold()));
    m_thresholdValue->setText(QString::asprintf("%.1f%%", m_viewModel.threshold() * 100));
    m_timeInterval->setValue(timeIntervalScale.positionOf(m_viewModel.timeInterval()));
    m_timeIntervalValue->setText(QString::asprintf("%.2f", m_viewModel.timeInterval()) +
                                 QStringLiteral(u"秒"));
    m_frameSkip->setValue(frameSkipScale.positionOf(double(m_viewModel.frameSkip())));
    m_frameSkipValue->setText(localizedFormat(u"每%lld帧分析一次", {qlonglong(m_viewModel.frameSkip())}));
    for (PresetButton* p : m_timePresets)
        p->setCurrentValue(m_viewModel.timeInterval());
    for (PresetButton* p : m_framePresets)
        p->setCurrentValue(double(m_viewModel.frameSkip()));

    if (m_visionModel->text() != m_viewModel.visionModel())
        m_visionModel->setText(m_viewModel.visionModel());
    if (m_textModel->text() != m_viewModel.textModel())
        m_textModel->setText(m_viewModel.textModel());
    m_frameInterval->setValue(frameIntervalScale.positionOf(m_viewModel.frameInterval()));
    m_frameIntervalValue->setText(QString::asprintf("%.1f", m_viewModel.frameInterval()) +
                                  QStringLiteral(u"秒"));
    m_segment->setValue(segmentScale.positionOf(m_viewModel.audioSegmentDuration()));
    m_segmentValue->setText(QString::asprintf("%.1f", m_viewModel.audioSegmentDuration()) +
                            QStringLiteral(u"秒"));
    m_thumbnails->setChecked(m_viewModel.extractThumbnails());
    for (QLabel* value :
         {m_thresholdValue, m_timeIntervalValue, m_frameSkipValue, m_frameIntervalValue, m_segmentValue})
        value->setAccessibleName(value->text());
}

} // namespace tarno::video
