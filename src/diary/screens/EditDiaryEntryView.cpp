#include "diary/screens/EditDiaryEntryView.h"

#include "diary/DiaryStore.h"
#include "diary/DiaryViewModel.h"
#include "diary/screens/DiaryStyle.h"
#include "platform/SymbolImage.h"
#include "preferences/L10n.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::diary {

using preferences::localized;

EditDiaryEntryView::EditDiaryEntryView(const DiaryEntry& entry, DiaryViewModel& viewModel, QWidget* parent)
    : QDialog(parent), m_entry(entry), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("editDiaryEntry"));
    setWindowTitle(localized(u"编辑日记"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    auto* heading = diaryTextLabel(localized(u"编辑日记"), 22, QFont::Bold, QColor(), this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    const auto section = [&](const QString& label, QWidget* field) {
        auto* v = new QVBoxLayout;
        v->setSpacing(8);
        v->addWidget(diaryTextLabel(label, 15, QFont::DemiBold, QColor(), this));
        v->addWidget(field);
        layout->addLayout(v);
    };
    m_title = new QLineEdit(entry.title, this);
    m_title->setPlaceholderText(localized(u"标题"));
    m_title->setAccessibleName(localized(u"标题"));
    section(localized(u"标题"), m_title);
    m_content = new QPlainTextEdit(entry.content, this);
    m_content->setPlaceholderText(localized(u"日记内容"));
    m_content->setAccessibleName(localized(u"内容"));
    const int line = QFontMetrics(m_content->font()).lineSpacing();
    m_content->setMinimumHeight(line * 5 + 12);
    m_content->setMaximumHeight(line * 15 + 12);
    section(localized(u"内容"), m_content);
    m_mood = new QComboBox(this);
    m_mood->setAccessibleName(localized(u"心情"));
    m_mood->addItem(localized(u"无"));
    for (const DiaryMood mood : allDiaryMoods) {
        const MoodPresentation look = moodPresentation(mood);
        m_mood->addItem(
            symbolImageIcon(diarySymbolPath(look.symbol), palette().color(QPalette::WindowText), 16),
            localized(look.label));
    }
    m_mood->setCurrentIndex(entry.mood ? int(*entry.mood) + 1 : 0);
    section(localized(u"心情"), m_mood);
    m_date = new QDateTimeEdit(entry.date.toLocalTime(), this);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_date->setCalendarPopup(true);
    m_date->setAccessibleName(localized(u"日期"));
    section(localized(u"日期"), m_date);
    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(localized(u"取消"), this);
    m_save = new QPushButton(localized(u"保存"), this);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    const auto refresh = [this] { m_save->setEnabled(canSave()); };
    connect(m_title, &QLineEdit::textChanged, this, refresh);
    connect(m_content, &QPlainTextEdit::textChanged, this, refresh);
    connect(m_save, &QPushButton::clicked, this, &EditDiaryEntryView::saveChanges);
    connect(m_cancel, &QPushButton::clicked, this, &EditDiaryEntryView::cancelEditing);
    refresh();
}

bool EditDiaryEntryView::canSave() const
{
    return !m_title->text().trimmed().isEmpty() && !m_content->toPlainText().trimmed().isEmpty();
}

void EditDiaryEntryView::saveChanges()
{
    const QString title = m_title->text().trimmed();
    const QString content = m_content->toPlainText().trimmed();
    if (title.isEmpty() || content.isEmpty())
        return;
    DiaryEntry edited = m_entry;
    edited.title = title;
    edited.content = content;
    // "无" clears the mood.
    const int index = m_mood->currentIndex();
    edited.mood = index > 0 ? std::optional(allDiaryMoods[std::size_t(index - 1)]) : std::nullopt;
    edited.updatedAt = QDateTime::currentDateTime();
    edited.date = m_date->dateTime();
    m_viewModel.store().updateEntry(edited);
    m_viewModel.setEditingEntry(std::nullopt);
    accept();
}

void EditDiaryEntryView::cancelEditing()
{
    m_viewModel.setEditingEntry(std::nullopt);
    QDialog::reject();
}

void EditDiaryEntryView::reject()
{
    cancelEditing();
}

} // namespace tarno::diary
