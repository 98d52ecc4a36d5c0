#pragma once

#include "mail/ui/TextRange.h"

#include <QPlainTextEdit>
#include <QString>

#include <optional>

namespace tarno::mail {

// The plain-text body editor of the compose window. Its text follows an
// outside value (setText) and writes every user edit back (textEdited); it
// reports the selection, or (empty, none) for a bare caret, after every
// selection change and every edit.
class SelectableTextEditor final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit SelectableTextEditor(QWidget* parent = nullptr);

    // The text as the user typed it (line breaks as "\n").
    QString text() const;
    // An outside change: equal text changes nothing; other text replaces the
    // whole content, keeps the selection clamped to the new end and keeps
    // the keyboard focus.
    void setText(const QString& text);

    // The current selection as reportSelection() gives it.
    QString selectedText() const;
    std::optional<TextRange> selectedRange() const;

Q_SIGNALS:
    // A user edit; `text` is the whole new text.
    void textEdited(const QString& text);
    void selectionReported(const QString& selectedText, std::optional<tarno::mail::TextRange> range);

private:
    void userEdited();
    void reportSelection();

    bool m_applying = false;
};

} // namespace tarno::mail
