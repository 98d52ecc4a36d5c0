#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarno::intel {

// The cloud itself, 200 high: up to 30 keywords on an 8-column grid, larger
// the more often they occur. Knows nothing of the view model. Each word is
// a small child widget so that it can be clicked and read out.
class WordCloudView final : public QWidget
{
    Q_OBJECT
public:
    struct WordPosition
    {
        QString id;
        QString word;
        int frequency = 0;
        double fontSize = 0;
        QPointF position;
        QColor color;
    };

    // Words near the edge reach past the grid: the widget is this much wider
    // on each side, and higher at the top, than the cloud they are laid on.
    static constexpr int overflowX = 16;
    static constexpr int overflowTop = 8;
    static constexpr int cloudHeight = 200;

    explicit WordCloudView(std::function<void(const QString&)> onKeywordTapped, QWidget* parent = nullptr);

    // Lays the words out again only when the map differs.
    void setKeywordFrequency(const QHash<QString, int>& frequency);
    void setSelectedKeyword(const std::optional<QString>& keyword);
    std::optional<QString> selectedKeyword() const { return m_selected; }

    // In the cloud's own coordinates (the widget's less the overflow).
    const QList<WordPosition>& wordPositions() const { return m_positions; }
    QSizeF cloudSize() const;
    // The word's widget, null when it is not shown.
    QWidget* wordWidget(const QString& word) const;

    // Largest counts first, ties by keyword; equal extremes give 22 pt.
    static QList<WordPosition> calculateWordPositions(const QHash<QString, int>& frequency, QSizeF size);
    static const QList<QColor>& palette();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();

    std::function<void(const QString&)> m_onKeywordTapped;
    QHash<QString, int> m_frequency;
    std::optional<QString> m_selected;
    QList<WordPosition> m_positions;
    QList<QWidget*> m_words;
};

} // namespace tarno::intel
