#pragma once

#include "ai/AIProfileEditViewModel.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QHBoxLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace tarno::ai {

// The sheet that creates or edits a profile. It hands the built profile to
// onSave and never closes itself: the presenting screen does.
class AIProfileEditView final : public QDialog
{
    Q_OBJECT

public:
    AIProfileEditView(std::optional<AIServiceProfile> profile,
                      std::function<void(const AIServiceProfile&)> onSave, std::function<void()> onCancel,
                      QWidget* parent = nullptr);

    AIProfileEditViewModel& viewModel() { return m_vm; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void refresh();

    AIProfileEditViewModel m_vm;
    std::function<void(const AIServiceProfile&)> m_onSave;
    std::function<void()> m_onCancel;
    QLineEdit* m_name;
    QComboBox* m_protocol;
    QLineEdit* m_endpoint;
    QWidget* m_endpointLine;
    QLabel* m_endpointValue;
    QWidget* m_keyRow;
    QLineEdit* m_key;
    QPushButton* m_keyLink;
    QLineEdit* m_modelField;
    QWidget* m_chipBlock;
    QLayout* m_chips;
    QLabel* m_timeoutValue;
    QSlider* m_timeout;
    QLabel* m_connectionFooter;
    QPushButton* m_save;
};

} // namespace tarno::ai
