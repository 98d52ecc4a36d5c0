#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tarno::speech {

class ModelFolderWatch;
struct ModelFolderState;

// What the user reads of the models folder: its path with "打开文件夹", and
// once the watch has looked, what the model still lacks there.
class ModelFolderRow final : public QWidget
{
    Q_OBJECT

public:
    // Starts the watch while shown and stops it while hidden.
    explicit ModelFolderRow(ModelFolderWatch& watch, QWidget* parent = nullptr);
    ~ModelFolderRow() override;

    QLabel* pathLabel() const { return m_path; }
    QPushButton* openButton() const { return m_open; }
    // Empty and hidden while nothing is missing.
    QLabel* noteLabel() const { return m_note; }

    // The note for a folder's state: the files still missing, or why
    // model.onnx cannot be used; empty when nothing is wrong.
    static QString noteFor(const ModelFolderState& state);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    // May go first when both belong to one window.
    QPointer<ModelFolderWatch> m_watch;
    QLabel* m_path = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace tarno::speech
