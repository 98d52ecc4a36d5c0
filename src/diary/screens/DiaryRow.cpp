#include "diary/screens/DiaryRow.h"

#include "diary/DiaryStore.h"
#include "diary/DiaryViewModel.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/StateAnimation.h"
#include "preferences/L10n.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::diary {

using preferences::localized;
namespace {

QWidget* pill(const QString& symbol, const QColor& color, const QString& text, QWidget* parent)
{
    auto* box = new DiaryPanel(withOpacity(color, 0.1), 8, parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(4);
    layout->addWidget(diarySymbolLabel(symbol, color, 10, box));
    auto* label = diaryTextLabel(text, 12, QFont::Normal, secondaryColor(parent), box);
    label->setMaximumWidth(260);
    label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, 260));
    label->setAccessibleName(text);
    label->setToolTip(text);
    layout->addWidget(label);
    return box;
}

} // namespace

QString DiaryRow::dateText(const QDateTime& date, const QDateTime& now)
{
    const QDateTime local = date.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today)
        return QStringLiteral("今天 ") + time;
    if (local.date() == today.addDays(-1))
        return QStringLiteral("昨天 ") + time;
    return QStringLiteral("%1月%2日 ").arg(local.date().month()).arg(local.date().day()) + time;
}

DiaryRow::DiaryRow(const DiaryEntry& entry, DiaryViewModel& viewModel, QWidget* parent)
    : DiaryPanel(QColor(), 20, parent), m_entry(entry), m_viewModel(viewModel)
{
    QColor base = palette().color(QPalette::Base);
    setFill(base);
    setBorder(withOpacity(Qt::black, 0.05), 1);
    // Hovered the card grows to 1.02 and its shadow deepens (black at 5 %,
    // radius 8 and 4 down at rest, 12 and 6 hovered), eased by a spring of
    // response 0.3 s and damping 0.7.
    m_lift = new LiftEffect({1.0, QColor::fromRgbF(0, 0, 0, 0.05f), 8, 4}, {1.02, QColor::fromRgbF(0, 0, 0, 0.05f), 12, 6},
                            20, this);
    setGraphicsEffect(m_lift);
    m_hover = new StateAnimation(Motion::spring(0.3, 0.7), this);
    connect(m_hover, &StateAnimation::amountChanged, m_lift, &LiftEffect::setAmount);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("diaryRow"));
    setAccessibleName(entry.title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    if (entry.mood) {
        const MoodPresentation look = moodPresentation(*entry.mood);
        auto* badge = new DiaryPanel(withOpacity(look.color, 0.1), 12, this);
        auto* b = new QHBoxLayout(badge);
        b->setContentsMargins(10, 6, 10, 6);
        b->setSpacing(6);
        auto* disc = new GradientDisc(24, 12, badge);
        disc->setLook(look.symbol, look.colorPair);
        b->addWidget(disc);
        auto* name = diaryTextLabel(localized(look.label), 12, QFont::Medium, look.color, badge);
        name->setObjectName(QStringLiteral("moodBadgeLabel"));
        b->addWidget(name);
        badge->setAccessibleName(localized(look.label));
        m_badge = badge;
        header->addWidget(badge);
    }
    header->addStretch();
    m_date = diaryTextLabel(dateText(entry.date), 12, QFont::Medium, secondaryColor(this), this);
    m_date->setObjectName(QStringLiteral("diaryRowDate"));
    header->addWidget(m_date);
    layout->addLayout(header);

    auto* title = diaryTextLabel(entry.title, 20, QFont::Bold, QColor(), this);
    title->setObjectName(QStringLiteral("diaryRowTitle"));
    layout->addSpacing(12);
    layout->addWidget(title);

    auto* preview = diaryTextLabel(entry.content, 15, QFont::Normal, secondaryColor(this), this);
    preview->setObjectName(QStringLiteral("diaryRowPreview"));
    preview->setWordWrap(true);
    preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    preview->setMaximumHeight(QFontMetrics(preview->font()).lineSpacing() * 3);
    layout->addSpacing(8);
    layout->addWidget(preview);

    auto* ai = new QHBoxLayout;
    ai->setSpacing(12);
    if (entry.aiSummary) {
        m_summary = pill(QStringLiteral("sparkles"), systemBlue(), *entry.aiSummary, this);
        m_summary->setObjectName(QStringLiteral("summaryPill"));
        ai->addWidget(m_summary);
    }
    if (entry.aiMoodAnalysis) {
        m_moodNote = pill(QStringLiteral("brain.head.profile"), systemPurple(), *entry.aiMoodAnalysis, this);
        m_moodNote->setObjectName(QStringLiteral("moodNotePill"));
        ai->addWidget(m_moodNote);
    }
    ai->addStretch();
    layout->addSpacing(12);
    layout->addLayout(ai);

    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("diaryRowDelete"));
    m_delete->setAccessibleName(QStringLiteral("删除"));
    m_delete->setIcon(symbolImageIcon(diarySymbolPath(QStringLiteral("trash.fill")), Qt::white, 14));
    m_delete->setIconSize(QSize(14, 14));
    m_delete->setFixedSize(28, 28);
    m_delete->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 14px; }")
            .arg(cssColor(systemRed())));
    m_delete->setVisible(false);
    connect(m_delete, &QToolButton::clicked, this, &DiaryRow::deleteEntry);
}

QString DiaryRow::dateLabelText() const
{
    return m_date->text();
}

void DiaryRow::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    DiaryPanel::enterEvent(event);
}

void DiaryRow::leaveEvent(QEvent* event)
{
    setHovered(false);
    DiaryPanel::leaveEvent(event);
}

void DiaryRow::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_delete->setVisible(hovered);
    m_delete->raise();
    m_hover->setOn(hovered);
}

qreal DiaryRow::hoverAmount() const
{
    return m_hover->amount();
}

LiftEffect::Look DiaryRow::look() const
{
    return m_lift->look();
}

void DiaryRow::resizeEvent(QResizeEvent* event)
{
    DiaryPanel::resizeEvent(event);
    m_delete->move(width() - 12 - m_delete->width(), 12);
}

void DiaryRow::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void DiaryRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_viewModel.setEditingEntry(m_entry);
}

void DiaryRow::deleteEntry()
{
    DiaryStore& store = m_viewModel.store();
    QList<DiaryEntry> entries = store.entries();
    const QUuid id = m_entry.id;
    entries.removeIf([&id](const DiaryEntry& e) { return e.id == id; });
    // The store's change rebuilds the list, and this row with it.
    store.setEntries(std::move(entries));
    store.scheduleSave();
}

} // namespace tarno::diary
