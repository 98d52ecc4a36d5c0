#include "intel/screens/WordCloudContainerView.h"

#include "intel/IntelViewModel.h"
#include "intel/screens/IntelStyle.h"
#include "intel/screens/WordCloudView.h"
#include "platform/screens/RoundedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::intel {

WordCloudContainerView::WordCloudContainerView(IntelViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("wordCloudCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 0);
    auto* card = new RoundedPanel(chat::controlBackground(this), 12, this);
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    // The 8 under the header belongs to the state below it.
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 12, 16, 0);
    header->addWidget(plainLabel(QStringLiteral("关键词云"), styleFont(TextStyle::headline),
                                       primaryColor(this), card));
    header->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("清除筛选"), card);
    m_clear->setFlat(true);
    m_clear->setFont(styleFont(TextStyle::caption));
    m_clear->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_clear);
    column->addLayout(header);

    m_empty = new QWidget(card);
    m_empty->setFixedHeight(8 + 200);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 8, 0, 0);
    empty->setSpacing(8);
    empty->addStretch(1);
    empty->addWidget(intelSymbolLabel(QStringLiteral("text.word.spacing"),
                                      chat::withOpacity(secondaryColor(this), 0.5), 32, m_empty),
                     0, Qt::AlignHCenter);
    empty->addWidget(plainLabel(QStringLiteral("暂无关键词数据"), styleFont(TextStyle::subheadline),
                                      secondaryColor(this), m_empty),
                     0, Qt::AlignHCenter);
    empty->addStretch(1);
    column->addWidget(m_empty);

    auto* cloudBox = new QWidget(card);
    auto* cloudInset = new QVBoxLayout(cloudBox);
    // The cloud's own overflow takes the place of the side padding and of
    // the spacing above it.
    cloudInset->setContentsMargins(16 - WordCloudView::overflowX, 8 - WordCloudView::overflowTop,
                                   16 - WordCloudView::overflowX, 12);
    m_cloud = new WordCloudView([this](const QString& word) { toggle(m_viewModel, word); }, cloudBox);
    cloudInset->addWidget(m_cloud);
    column->addWidget(cloudBox);

    connect(m_clear, &QPushButton::clicked, this, [this] { m_viewModel.setSelectedKeyword(std::nullopt); });
    connect(&viewModel, &IntelViewModel::calendarDisplayMonthsChanged, this, &WordCloudContainerView::refresh);
    connect(&viewModel, &IntelViewModel::entriesChanged, this, &WordCloudContainerView::refresh);
    connect(&viewModel, &IntelViewModel::selectedKeywordChanged, this, &WordCloudContainerView::refreshSelection);
    refresh();
    refreshSelection();
}

void WordCloudContainerView::toggle(IntelViewModel& viewModel, const QString& word)
{
    const auto selected = viewModel.selectedKeyword();
    viewModel.setSelectedKeyword(selected && *selected == word ? std::nullopt : std::optional<QString>(word));
}

void WordCloudContainerView::refresh()
{
    const QHash<QString, int> frequency = m_viewModel.displayedKeywordFrequency();
    m_empty->setVisible(frequency.isEmpty());
    m_cloud->parentWidget()->setVisible(!frequency.isEmpty());
    m_cloud->setKeywordFrequency(frequency);
}

void WordCloudContainerView::refreshSelection()
{
    m_clear->setVisible(m_viewModel.selectedKeyword().has_value());
    m_cloud->setSelectedKeyword(m_viewModel.selectedKeyword());
}

} // namespace tarno::intel
