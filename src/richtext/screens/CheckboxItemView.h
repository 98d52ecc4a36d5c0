#pragma once

#include <QString>
#include <QWidget>

class QToolButton;

namespace tarno::richtext {

class RichTextView;

// One check-box item: a box the user can tick (only here, the text it came
// from stays as it was) and the item's text with inline formatting.
class CheckboxItemView final : public QWidget
{
    Q_OBJECT
public:
    CheckboxItemView(const QString& content, bool isTransparentBackground, QWidget* parent = nullptr);

    bool isChecked() const { return m_isChecked; }
    const QString& checkboxText() const { return m_checkboxText; }
    QToolButton* checkButton() const { return m_button; }

private:
    void updateButton();

    bool m_isTransparentBackground;
    bool m_isChecked;
    QString m_checkboxText;
    QToolButton* m_button = nullptr;
};

} // namespace tarno::richtext
