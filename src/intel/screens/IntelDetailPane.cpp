#include "intel/screens/IntelDetailPane.h"
#include "preferences/L10n.h"

#include "intel/IntelViewModel.h"
#include "platform/screens/FlowLayout.h"
#include "intel/screens/IntelStyle.h"
#include "platform/screens/RoundedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarno::intel {
namespace {

QWidget* section(const QString& title, QWidget* content, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        plainLabel(title, styleFont(TextStyle::headline), secondaryColor(parent), box));
    content->setParent(box);
    column->addWidget(content);
    return box;
}

QLabel* bodyText(QWidget* parent)
{
    QLabel* label = plainLabel(QString(), styleFont(TextStyle::body), primaryColor(parent), parent);
    label->setWordWrap(true);
    return label;
}

QWidget* tagChip(const QString& text, QWidget* parent)
{
    auto* chip = new RoundedPanel(chat::withOpacity(accentColor(parent), 0.2), 6, parent);
    chip->setAccessibleName(text);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    row->addWidget(intelSymbolLabel(QStringLiteral("tag.fill"), accentColor(parent), 10, chip));
    row->addWidget(plainLabel(text, styleFont(TextStyle::caption), primaryColor(parent), chip));
    return chip;
}

} // namespace

IntelDetailPane::IntelDetailPane(IntelViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("intelDetail"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    m_placeholder = new QWidget(this);
    auto* placeholder = new QVBoxLayout(m_placeholder);
    placeholder->setSpacing(12);
    placeholder->addStretch(1);
    placeholder->addWidget(intelSymbolLabel(QStringLiteral("doc.text"),
                                            chat::withOpacity(secondaryColor(this), 0.5), 48, m_placeholder),
                           0, Qt::AlignHCenter);
    placeholder->addWidget(plainLabel(QStringLiteral("请选择一条情报查看详情"),
                                            styleFont(TextStyle::headline), secondaryColor(this),
                                            m_placeholder),
                           0, Qt::AlignHCenter);
    placeholder->addStretch(1);
    root->addWidget(m_placeholder, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    m_date = plainLabel(QString(), styleFont(TextStyle::caption), secondaryColor(this), content);
    column->addWidget(m_date);
    m_summary = bodyText(content);
    m_summary->setObjectName(QStringLiteral("intelDetailSummary"));
    column->addWidget(section(QStringLiteral("概要"), m_summary, content));
    column->addWidget(divider(content));
    m_body = bodyText(content);
    m_body->setObjectName(QStringLiteral("intelDetailBody"));
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(section(QStringLiteral("正文"), m_body, content));
    column->addWidget(divider(content));
    m_sources = new QWidget(content);
    new FlowLayout(8, m_sources);
    m_sourcesSection = section(QStringLiteral("来源"), m_sources, content);
    column->addWidget(m_sourcesSection);
    column->addWidget(divider(content));
    m_delete = new QPushButton(preferences::localized(u"删除"), content);
    QPalette red = m_delete->palette();
    red.setColor(QPalette::ButtonText, systemRed());
    m_delete->setPalette(red);
    column->addWidget(m_delete, 0, Qt::AlignLeft);
    column->addStretch(1);
    m_scroll->setWidget(content);
    root->addWidget(m_scroll, 1);

    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (const auto& entry = m_viewModel.selectedEntry())
            m_viewModel.deleteEntry(entry->id);
    });
    connect(&viewModel, &IntelViewModel::selectedEntryChanged, this, &IntelDetailPane::refresh);
    refresh();
}

QStringList IntelDetailPane::sourceTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_sources->layout()->count(); ++i)
        texts.append(m_sources->layout()->itemAt(i)->widget()->accessibleName());
    return texts;
}

void IntelDetailPane::refresh()
{
    const auto& entry = m_viewModel.selectedEntry();
    m_placeholder->setVisible(!entry);
    m_scroll->setVisible(entry.has_value());
    if (!entry)
        return;
    m_date->setText(intelDateText(entry->date));
    m_summary->setText(entry->summary);
    m_body->setText(entry->body);
    QLayout* flow = m_sources->layout();
    while (QLayoutItem* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& source : entry->sources)
        flow->addWidget(tagChip(source, m_sources));
    m_sourcesSection->setVisible(!entry->sources.isEmpty());
}

} // namespace tarno::intel
