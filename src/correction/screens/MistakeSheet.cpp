/*
 * Lays out a fixed-width, window-modal form and turns what the user does in it into signals.
 * Typing enables or disables the save button and is reported through wrongEdited and
 * correctEdited, while the buttons only ask for an action through saveRequested and
 * cancelRequested. Nothing here stores the pair or closes the window. Text set by code follows a
 * separate path that refreshes the save button without being reported as an edit.
 */
#include "correction/screens/MistakeSheet.h"

#include "preferences/L10n.h"
#include "correction/screens/CorrectionStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::correction {
namespace {

QLineEdit* addField(QVBoxLayout* layout, const QString& caption, const QString& placeholder, QWidget* parent)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* label = new QLabel(caption, parent);
    applyStyle(label, TextStyle::subheadline, secondaryColor(label->palette()));
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    column->addWidget(label);
    column->addWidget(field);
    layout->addLayout(column);
    return field;
}

} // namespace

MistakeSheet::MistakeSheet(const QString& title, const QString& saveText, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    // Window modality blocks the parent window and its ancestors, not the program's other windows.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setAlignment(Qt::AlignHCenter);
    applyStyle(heading, TextStyle::headline, palette().color(QPalette::WindowText));
    layout->addWidget(heading);

    m_wrong =
        addField(layout, preferences::localized(u"错误词（语音识别结果）"), preferences::localized(u"例如：你好"), this);
    m_wrong->setObjectName(QStringLiteral("wrongField"));
    m_correct =
        addField(layout, preferences::localized(u"正确词（用户修正后）"), preferences::localized(u"例如：您好"), this);
    m_correct->setObjectName(QStringLiteral("correctField"));

    m_extra = new QVBoxLayout;
    m_extra->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_extra);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = new QPushButton(preferences::localized(u"取消"), this);
    m_cancel->setObjectName(QStringLiteral("sheetCancel"));
    // Buttons in a dialog are auto-default, so without this a focused cancel button would take
    // over the Enter key from save.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(saveText, this);
    m_save->setObjectName(QStringLiteral("sheetSave"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // textChanged also fires for setText(), so the save button follows text set by code;
    // textEdited fires for user edits only, so an owner that answers an edit with setWrong() or
    // setCorrect() starts no loop.
    connect(m_wrong, &QLineEdit::textChanged, this, &MistakeSheet::updateSaveEnabled);
    connect(m_correct, &QLineEdit::textChanged, this, &MistakeSheet::updateSaveEnabled);
    connect(m_wrong, &QLineEdit::textEdited, this, &MistakeSheet::wrongEdited);
    connect(m_correct, &QLineEdit::textEdited, this, &MistakeSheet::correctEdited);
    connect(m_cancel, &QPushButton::clicked, this, [this] { Q_EMIT cancelRequested(); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_save->isEnabled())
            Q_EMIT saveRequested();
    });
    // No textChanged has fired yet, so this call gives the empty form its disabled save button.
    updateSaveEnabled();
}

void MistakeSheet::setWrong(const QString& text)
{
    // Setting equal text would still move the cursor to the end, which would disturb typing when
    // the owner echoes each edit back.
    if (m_wrong->text() != text)
        m_wrong->setText(text);
}

void MistakeSheet::setCorrect(const QString& text)
{
    if (m_correct->text() != text)
        m_correct->setText(text);
}

void MistakeSheet::reject()
{
    // QDialog::reject() is deliberately not called: it would hide the sheet before the owner has
    // handled the cancel.
    Q_EMIT cancelRequested();
}

void MistakeSheet::updateSaveEnabled()
{
    // The text is not trimmed, so a single space counts as filled in.
    m_save->setEnabled(!m_wrong->text().isEmpty() && !m_correct->text().isEmpty());
}

} // namespace tarno::correction
