#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarno::intel {

class IntelViewModel;
class WordCloudView;

// The "关键词云" card under the calendar: the cloud of the months on show,
// or "暂无关键词数据"; a word's click sets or clears the history's keyword.
class WordCloudContainerView final : public QWidget
{
    Q_OBJECT
public:
    explicit WordCloudContainerView(IntelViewModel& viewModel, QWidget* parent = nullptr);

    WordCloudView* cloud() const { return m_cloud; }
    QWidget* emptyState() const { return m_empty; }
    QPushButton* clearButton() const { return m_clear; }

    // Sets the keyword, or clears it when it is the one selected.
    static void toggle(IntelViewModel& viewModel, const QString& word);

private:
    void refresh();
    void refreshSelection();

    IntelViewModel& m_viewModel;
    QPushButton* m_clear;
    QWidget* m_empty;
    WordCloudView* m_cloud;
};

} // namespace tarno::intel
