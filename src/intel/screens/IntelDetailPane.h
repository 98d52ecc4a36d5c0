#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace tarno::intel {

class IntelViewModel;

// The selected entry in full, shared by both tabs: date, summary, the
// selectable body, the source chips and "删除"; a placeholder when nothing
// is selected.
class IntelDetailPane final : public QWidget
{
    Q_OBJECT
public:
    explicit IntelDetailPane(IntelViewModel& viewModel, QWidget* parent = nullptr);

    QLabel* bodyLabel() const { return m_body; }
    QLabel* summaryLabel() const { return m_summary; }
    QPushButton* deleteButton() const { return m_delete; }
    QWidget* placeholder() const { return m_placeholder; }
    QStringList sourceTexts() const;

private:
    void refresh();

    IntelViewModel& m_viewModel;
    QWidget* m_placeholder;
    QScrollArea* m_scroll;
    QLabel* m_date;
    QLabel* m_summary;
    QLabel* m_body;
    QWidget* m_sourcesSection;
    QWidget* m_sources;
    QPushButton* m_delete;
};

} // namespace tarno::intel
