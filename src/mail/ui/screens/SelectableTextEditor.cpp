/*
 * Wraps a plain-text editor so that changes made by the program and edits made by the user can be
 * told apart. User edits arrive through the base class signals and leave as textEdited and
 * selectionReported; setText goes the other way and suppresses textEdited while it swaps the
 * content. Positions in text(), in the cursor and in TextRange share one numbering, counted in
 * QChar units.
 */
#include "mail/ui/screens/SelectableTextEditor.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace tarno::mail {

SelectableTextEditor::SelectableTextEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("selectableTextEditor"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(13);
    setFont(font);
    document()->setDocumentMargin(8);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(true);
    setTabChangesFocus(false);
    connect(this, &QPlainTextEdit::textChanged, this, &SelectableTextEditor::userEdited);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &SelectableTextEditor::reportSelection);
    connect(this, &QPlainTextEdit::selectionChanged, this, &SelectableTextEditor::reportSelection);
}

QString SelectableTextEditor::text() const
{
    // toPlainText() would also turn no-break spaces into spaces.
    QString raw = document()->toRawText();
    // Each separator is one QChar and becomes one '\n', so an offset in this string equals the
    // document position. selectedText and reportSelection cut by such offsets.
    raw.replace(QChar::ParagraphSeparator, u'\n');
    raw.replace(QChar::LineSeparator, u'\n');
    return raw;
}

void SelectableTextEditor::setText(const QString& newText)
{
    if (text() == newText)
        return;
    const QTextCursor before = textCursor();
    const qsizetype start = before.selectionStart();
    const qsizetype length = before.selectionEnd() - start;
    const bool focused = hasFocus();
    {
        // setPlainText changes text and cursor; without the blocker and the flag the new value
        // would be sent back as a user edit.
        m_applying = true;
        const QSignalBlocker blocker(this);
        setPlainText(newText);
        m_applying = false;
    }
    const qsizetype end = newText.size();
    if (start <= end) {
        QTextCursor cursor(document());
        cursor.setPosition(int(start));
        // A selection of 4 to 10 in a new text of 7 characters keeps min(6, 7 - 4) = 3 characters,
        // 4 to 7.
        cursor.setPosition(int(start + std::min(length, end - start)), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    if (focused && !hasFocus())
        setFocus(Qt::OtherFocusReason);
    reportSelection();
}

QString SelectableTextEditor::selectedText() const
{
    const std::optional<TextRange> range = selectedRange();
    return range ? text().mid(range->location, range->length) : QString();
}

std::optional<TextRange> SelectableTextEditor::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    const qsizetype start = cursor.selectionStart();
    const qsizetype length = cursor.selectionEnd() - start;
    // characterCount() includes the closing paragraph separator: "abc" gives 4, so the end is 3.
    const qsizetype end = document()->characterCount() - 1;
    if (length < 1 || start >= end)
        return std::nullopt;
    return TextRange{start, std::min(length, end - start)};
}

void SelectableTextEditor::userEdited()
{
    if (m_applying)
        return;
    Q_EMIT textEdited(text());
    reportSelection();
}

void SelectableTextEditor::reportSelection()
{
    if (m_applying)
        return;
    const std::optional<TextRange> range = selectedRange();
    if (!range) {
        Q_EMIT selectionReported(QString(), std::nullopt);
        return;
    }
    // The document's own text: QTextCursor::selectedText() marks line breaks
    // with U+2029.
    const QString whole = text();
    Q_EMIT selectionReported(whole.mid(range->location, range->length), range);
}

} // namespace tarno::mail
