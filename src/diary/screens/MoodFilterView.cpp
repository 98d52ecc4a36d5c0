#include "diary/screens/MoodFilterView.h"

#include "diary/DiaryStore.h"
#include "diary/DiaryViewModel.h"
#include "diary/screens/DiaryStyle.h"
#include "platform/SystemColors.h"
#include "preferences/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarno::diary {

using preferences::localized;

struct MoodFilterView::Chip final : public DiaryPanel
{
    Chip(MoodFilterView* bar, MoodChip chip, QWidget* parent)
        : DiaryPanel(Qt::transparent, 16, parent), bar(bar), chip(chip)
    {
        setFixedWidth(chipWidth);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(8);
        disc = new GradientDisc(48, 24, this);
        layout->addWidget(disc, 0, Qt::AlignHCenter);
        title = diaryTextLabel(QString(), 13, QFont::Medium, QColor(), this);
        title->setAlignment(Qt::AlignCenter);
        count = diaryTextLabel(QString(), 11, QFont::Medium, QColor(), this);
        count->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        layout->addWidget(count);
        layout->setSpacing(2);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            MoodFilterView::selectChip(bar->m_viewModel, chip);
    }

    MoodFilterView* bar;
    MoodChip chip;
    GradientDisc* disc;
    QLabel* title;
    QLabel* count;
    QColor color;
    bool selected = false;
};

MoodFilterView::MoodFilterView(DiaryViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* strip = new QWidget(scroll);
    auto* layout = m_strip = new QHBoxLayout(strip);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(16);
    QList<MoodChip> all{MoodChip::all(), MoodChip::normal()};
    for (const DiaryMood mood : allDiaryMoods)
        all.append(MoodChip::of(mood));
    for (const MoodChip& chip : all) {
        auto* widget = new Chip(this, chip, strip);
        widget->setObjectName(QStringLiteral("moodChip"));
        m_chips.append(widget);
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    }
    layout->addStretch();
    scroll->setWidget(strip);
    outer->addWidget(scroll);
    setFixedHeight(strip->sizeHint().height() + 4);
    // The view model changes with every keystroke in the text box; the chips
    // only with the entries and the filters.
    connect(&m_viewModel, &DiaryViewModel::changed, this, [this] {
        const Shown now{m_viewModel.selectedMood(), m_viewModel.showNormalOnly(), m_viewModel.searchText().isEmpty()};
        if (!m_stale && m_shown == now)
            return;
        refresh();
    });
    connect(&m_viewModel.store(), &DiaryStore::entriesChanged, this, [this] { m_stale = true; });
    refresh();
}

// The bar has no scroll indicator: where the chips at their full width do
// not fit, they and the gaps between them narrow so that every chip shows.
void MoodFilterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int count = int(m_chips.size());
    const int full = 2 * 20 + count * chipWidth + (count - 1) * 16;
    const bool narrow = width() < full;
    const int margin = narrow ? 12 : 20;
    const int spacing = narrow ? 8 : 16;
    const int chip = std::clamp((width() - 2 * margin - (count - 1) * spacing) / std::max(1, count), chipMinimumWidth,
                                chipWidth);
    m_strip->setContentsMargins(margin, 12, margin, 12);
    m_strip->setSpacing(spacing);
    // The side margins give way first to the longest mood name.
    int widest = 48;
    for (const Chip* c : std::as_const(m_chips))
        widest = std::max(widest, c->title->fontMetrics().horizontalAdvance(c->title->text()));
    const int side = std::clamp((chip - widest) / 2, 0, 12);
    for (Chip* c : std::as_const(m_chips)) {
        c->setFixedWidth(chip);
        c->layout()->setContentsMargins(side, 8, side, 8);
    }
}

bool MoodFilterView::isChipSelected(const DiaryViewModel& vm, const MoodChip& chip)
{
    switch (chip.kind) {
    case MoodChip::Kind::normal:
        return vm.showNormalOnly();
    case MoodChip::Kind::all:
        return !vm.selectedMood() && !vm.showNormalOnly() && vm.searchText().isEmpty();
    case MoodChip::Kind::mood:
        return vm.selectedMood() == chip.mood && !vm.showNormalOnly();
    }
    return false;
}

void MoodFilterView::selectChip(DiaryViewModel& vm, const MoodChip& chip)
{
    switch (chip.kind) {
    case MoodChip::Kind::normal:
        if (vm.showNormalOnly()) {
            vm.setShowNormalOnly(false);
        } else {
            vm.setShowNormalOnly(true);
            vm.setSelectedMood(std::nullopt);
            vm.setSearchText(QString());
        }
        break;
    case MoodChip::Kind::all:
        vm.clearFilters();
        break;
    case MoodChip::Kind::mood:
        vm.setShowNormalOnly(false);
        vm.setSelectedMood(vm.selectedMood() == chip.mood ? std::nullopt : std::optional(chip.mood));
        break;
    }
}

int MoodFilterView::chipCount(const DiaryViewModel& vm, const MoodChip& chip)
{
    switch (chip.kind) {
    case MoodChip::Kind::all:
        // Every entry: the moodless count belongs to "普通".
        return vm.totalCount();
    case MoodChip::Kind::normal:
        return vm.moodCount(std::nullopt);
    case MoodChip::Kind::mood:
        return vm.moodCount(chip.mood);
    }
    return 0;
}

QList<QWidget*> MoodFilterView::chips() const
{
    QList<QWidget*> out;
    for (Chip* c : m_chips)
        out.append(c);
    return out;
}

QString MoodFilterView::chipTitle(int index) const
{
    return m_chips.value(index) ? m_chips[index]->title->text() : QString();
}

QString MoodFilterView::chipCountText(int index) const
{
    return m_chips.value(index) ? m_chips[index]->count->text() : QString();
}

bool MoodFilterView::chipLooksSelected(int index) const
{
    return m_chips.value(index) && m_chips[index]->selected;
}

void MoodFilterView::refresh()
{
    m_stale = false;
    m_shown = Shown{m_viewModel.selectedMood(), m_viewModel.showNormalOnly(), m_viewModel.searchText().isEmpty()};
    for (Chip* c : std::as_const(m_chips)) {
        QString title;
        QString symbol;
        QColor color;
        std::pair<QColor, QColor> pair;
        switch (c->chip.kind) {
        case MoodChip::Kind::all:
            title = localized(u"全部");
            symbol = QStringLiteral("square.grid.2x2.fill");
            color = systemGray();
            pair = {withOpacity(color, 0.6), withOpacity(color, 0.4)};
            break;
        case MoodChip::Kind::normal:
            title = localized(u"普通");
            symbol = QStringLiteral("circle.fill");
            color = secondaryColor(this);
            pair = {withOpacity(color, 0.6), withOpacity(color, 0.4)};
            break;
        case MoodChip::Kind::mood: {
            const MoodPresentation look = moodPresentation(c->chip.mood);
            title = localized(look.label);
            symbol = look.symbol;
            color = look.color;
            pair = look.colorPair;
            break;
        }
        }
        const bool selected = isChipSelected(m_viewModel, c->chip);
        c->selected = selected;
        c->disc->setLook(symbol, pair);
        c->disc->setScale(selected ? 1.1 : 1.0);
        c->title->setText(title);
        QFont font = c->title->font();
        font.setWeight(selected ? QFont::DemiBold : QFont::Medium);
        c->title->setFont(font);
        const QString count = QString::number(chipCount(m_viewModel, c->chip));
        c->count->setText(count);
        QPalette palette = c->count->palette();
        palette.setColor(QPalette::WindowText, selected ? color : secondaryColor(this));
        c->count->setPalette(palette);
        c->setFill(selected ? withOpacity(color, 0.1) : QColor(Qt::transparent));
        c->setBorder(selected ? pair.first : QColor(), selected ? 2 : 0);
        c->setAccessibleName(title + u' ' + count);
    }
}

} // namespace tarno::diary
