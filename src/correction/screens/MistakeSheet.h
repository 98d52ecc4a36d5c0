#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarno::correction {

// The form both sheets share: a title, the wrong and the correct field, and
// the cancel and save buttons. The fields report every edit; the owner
// closes the sheet when it handles save or cancel (Escape and the window's
// close button count as cancel).
class MistakeSheet : public QDialog
{
    Q_OBJECT

public:
    void setWrong(const QString& text);
    void setCorrect(const QString& text);

    QLineEdit* wrongField() const { return m_wrong; }
    QLineEdit* correctField() const { return m_correct; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    void reject() override;

Q_SIGNALS:
    void wrongEdited(const QString& text);
    void correctEdited(const QString& text);
    void saveRequested();
    void cancelRequested();

protected:
    MistakeSheet(const QString& title, const QString& saveText, QWidget* parent);
    // Where a subclass adds rows between the fields and the buttons.
    QVBoxLayout* extraRows() const { return m_extra; }

private:
    void updateSaveEnabled();

    QLineEdit* m_wrong = nullptr;
    QLineEdit* m_correct = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QVBoxLayout* m_extra = nullptr;
};

} // namespace tarno::correction
