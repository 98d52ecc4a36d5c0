#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

namespace tarno::richtext {

class AutoHeightTextView;

// A bordered grid of a header row and data rows; each row shares the width
// evenly among its own cells.
class TableView final : public QWidget
{
    Q_OBJECT
public:
    TableView(QStringList headers, QList<QStringList> rows, bool isTransparentBackground,
              QWidget* parent = nullptr);

    // Row 0 is the header row when there are headers.
    QList<QList<AutoHeightTextView*>> cells() const { return m_cells; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isTransparentBackground;
    QList<QList<AutoHeightTextView*>> m_cells;
};

} // namespace tarno::richtext
