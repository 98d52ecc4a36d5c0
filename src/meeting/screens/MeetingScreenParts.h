#pragma once

#include "platform/screens/ScreenStyle.h"

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace tarno {
class RoundedPanel;
}

namespace tarno::meeting {

// Small pieces the meeting screens share beside the screen style: their
// symbols, control colour and record texts.
QColor controlBackground(const QWidget* widget);

// ":/tarno/meeting/icons/<name>.svg" in one colour.
QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);
// A symbol and a text side by side; the text label is named by its text.
QWidget* symbolTextLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                         QWidget* parent);
// A read-only, selectable plain-text view that grows with its text.
QPlainTextEdit* readOnlyText(const QString& text, const QFont& font, QWidget* parent);

// "1:05" below an hour, else "1:02:05"; whole seconds, cut toward zero.
QString clockText(double seconds);
// "0分钟", "45分钟", "2小时5分钟".
QString totalDurationText(double seconds);

// The large start/stop button of the recording screens: a record or stop
// symbol and two lines on a face tinted blue, or red while it runs.
class RecordToggleButton final : public QPushButton
{
public:
    explicit RecordToggleButton(QWidget* parent);
    void showState(bool running, const QString& title, const QString& line);
    QLabel* titleLabel() const { return m_title; }
    QLabel* lineLabel() const { return m_line; }

private:
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_line;
};

// A "取消" button with the xmark symbol.
QPushButton* cancelButton(const QFont& font, const QColor& color, QWidget* parent);

// The orange banner of an error; text is its label.
RoundedPanel* errorBanner(QWidget* parent, QLabel** text);

// The list's head: the title, below it the number of records (count) and at
// the right end the total duration with a clock (total, its text
// totalText).
QWidget* listHeader(const QString& title, QLabel** count, QWidget** total, QLabel** totalText, QWidget* parent);

// The empty list: a large dimmed symbol, a title and a line below it.
QWidget* emptyState(const QString& symbol, const QString& title, const QString& line, QWidget* parent);

// The record text a user reads: the optimised text when there is one, even
// an empty one, else the transcript.
QString displayText(const std::optional<QString>& optimized, const QString& transcript);
// User-perceived characters without the ASCII blanks.
qsizetype displayCharacterCount(const QString& text);

} // namespace tarno::meeting
