#include "voice/screens/HighFrequencyWordExtractionView.h"

#include "preferences/L10n.h"
#include "voice/HighFrequencyWordExtractor.h"
#include "voice/VoiceInputHistory.h"
#include "voice/screens/VoiceStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::voice {
namespace {
constexpr int kPreviewWords = 10;
} // namespace

HighFrequencyWordExtractionView::HighFrequencyWordExtractionView(HighFrequencyWordExtractor& extractor,
                                                                 VoiceInputHistory& history, QWidget* parent)
    : QWidget(parent), m_extractor(extractor), m_history(history),
      m_alert(this, QStringLiteral("提取结果"), QStringLiteral("extractionAlert"))
{
    setObjectName(QStringLiteral("highFrequencyWordExtractionView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(
        voiceSymbolPixmap(QStringLiteral("chart.bar.fill"), accentColor(palette()), 14, devicePixelRatioF()));
    header->addWidget(icon);
    header->addWidget(plainLabel(preferences::localized(u"高频词提取"), subheadlineFont(font(), QFont::Medium),
                                 palette().color(QPalette::WindowText), this));
    header->addStretch(1);
    m_count = plainLabel(QString(), captionFont(font()), secondaryColor(palette()), this);
    m_count->setObjectName(QStringLiteral("wordCount"));
    header->addWidget(m_count);
    column->addLayout(header);

    m_progressRow = new QWidget(this);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_progressRow);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 10);
    progress->addWidget(spinner);
    m_progress = plainLabel(QString(), captionFont(font()), secondaryColor(palette()), m_progressRow);
    m_progress->setObjectName(QStringLiteral("extractionProgress"));
    progress->addWidget(m_progress, 1);
    column->addWidget(m_progressRow);

    m_buttonRow = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_extract = new QPushButton(voiceSymbolIcon(QStringLiteral("sparkles"), accentColor(palette()), 12),
                                preferences::localized(u"从历史记录提取"), m_buttonRow);
    m_extract->setObjectName(QStringLiteral("extractButton"));
    m_clear = new QPushButton(voiceSymbolIcon(QStringLiteral("trash"), systemRed(), 12),
                              preferences::localized(u"清空"), m_buttonRow);
    m_clear->setObjectName(QStringLiteral("clearWordsButton"));
    QPalette red = m_clear->palette();
    red.setColor(QPalette::ButtonText, systemRed());
    m_clear->setPalette(red);
    for (QPushButton* button : {m_extract, m_clear})
        button->setFont(voiceFont(font(), 11));
    buttons->addWidget(m_extract);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    column->addWidget(m_buttonRow);

    m_previewBlock = new QWidget(this);
    auto* preview = new QVBoxLayout(m_previewBlock);
    preview->setContentsMargins(0, 4, 0, 0);
    preview->setSpacing(4);
    preview->addWidget(plainLabel(preferences::localized(u"高频词示例（前10个）："), captionFont(font()),
                                  secondaryColor(palette()), m_previewBlock));
    m_preview = plainLabel(QString(), captionFont(font()), secondaryColor(palette()), m_previewBlock);
    m_preview->setObjectName(QStringLiteral("wordPreview"));
    m_preview->setWordWrap(true);
    // Two lines at most.
    m_preview->setMaximumHeight(m_preview->fontMetrics().lineSpacing() * 2 + 2);
    preview->addWidget(m_preview);
    column->addWidget(m_previewBlock);

    connect(m_extract, &QPushButton::clicked, this, &HighFrequencyWordExtractionView::extractFromHistory);
    connect(m_clear, &QPushButton::clicked, this, &HighFrequencyWordExtractionView::clearWords);
    connect(&m_extractor, &HighFrequencyWordExtractor::highFrequencyWordsChanged, this,
            &HighFrequencyWordExtractionView::refresh);
    connect(&m_extractor, &HighFrequencyWordExtractor::isExtractingChanged, this,
            &HighFrequencyWordExtractionView::refresh);
    connect(&m_extractor, &HighFrequencyWordExtractor::extractionProgressChanged, this,
            &HighFrequencyWordExtractionView::refresh);
    connect(&m_history, &VoiceInputHistory::itemsChanged, this, &HighFrequencyWordExtractionView::refresh);
    refresh();
}

void HighFrequencyWordExtractionView::refresh()
{
    const QList<HighFrequencyWord>& words = m_extractor.highFrequencyWords();
    const bool extracting = m_extractor.isExtracting();
    m_count->setText(preferences::localizedFormat(u"%lld 个", {words.size()}));
    m_count->setVisible(!words.isEmpty());
    m_progressRow->setVisible(extracting);
    m_progress->setText(m_extractor.extractionProgress());
    m_buttonRow->setVisible(!extracting);
    m_extract->setEnabled(!m_history.items().isEmpty());
    m_clear->setVisible(!words.isEmpty());

    QStringList preview;
    for (qsizetype i = 0; i < words.size() && i < kPreviewWords; ++i)
        preview << words[i].word + u'(' + QString::number(words[i].frequency) + u')';
    m_preview->setText(preview.join(QStringLiteral(", ")));
    m_previewBlock->setVisible(!words.isEmpty() && !extracting);
}

void HighFrequencyWordExtractionView::showAlert(const QString& message)
{
    m_alert.show(message);
    Q_EMIT alertShown(message);
}

void HighFrequencyWordExtractionView::extractFromHistory()
{
    if (m_history.items().isEmpty()) {
        showAlert(QStringLiteral("历史记录为空，无法提取高频词"));
        return;
    }
    QPointer<HighFrequencyWordExtractionView> self(this);
    m_extractor.extractHighFrequencyWords(m_history.items(), [self] {
        // The extraction outlives the view; its result shows next time.
        if (!self)
            return;
        const qsizetype count = self->m_extractor.highFrequencyWords().size();
        self->showAlert(count > 0 ? QStringLiteral("提取完成，共找到 %1 个高频词").arg(count)
                                  : QStringLiteral("未找到高频词（需要至少出现3次）"));
    });
}

void HighFrequencyWordExtractionView::clearWords()
{
    m_extractor.setHighFrequencyWords({});
    m_extractor.save();
    showAlert(QStringLiteral("高频词已清空"));
}

} // namespace tarno::voice
