#include "intel/screens/WordCloudView.h"

#include "intel/screens/IntelStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace tarno::intel {
namespace {

constexpr int wordLimit = 30;

class WordView final : public QWidget
{
public:
    WordView(const WordCloudView::WordPosition& word, const WordCloudView& cloud,
             std::function<void(const QString&)> tap, QWidget* parent)
        : QWidget(parent), m_cloud(cloud), m_tap(std::move(tap))
    {
        setCursor(Qt::PointingHandCursor);
        place(word);
    }

    const QString& word() const { return m_word.word; }

    // Shows the word at its new place, size and colour.
    void place(const WordCloudView::WordPosition& word)
    {
        const bool resized = word.fontSize != m_word.fontSize || word.word != m_word.word;
        m_word = word;
        setAccessibleName(word.word);
        setToolTip(word.word + QStringLiteral(" (") + QString::number(word.frequency) + QStringLiteral("次)"));
        if (resized) {
            const QSize text = QFontMetrics(font()).size(Qt::TextSingleLine, word.word);
            m_size = QSize(text.width() + 8, text.height() + 4);
        }
        const QPointF centre = word.position + QPointF(WordCloudView::overflowX, WordCloudView::overflowTop);
        // A large word at the edge would stand past the cloud: it moves in
        // just far enough to show whole.
        const int left = std::clamp(qRound(centre.x() - m_size.width() / 2.0), 0,
                                    std::max(0, m_cloud.width() - m_size.width()));
        const int top = std::clamp(qRound(centre.y() - m_size.height() / 2.0), 0,
                                   std::max(0, m_cloud.height() - m_size.height()));
        setGeometry(QRect(QPoint(left, top), m_size));
        update();
    }

    QFont font() const
    {
        QFont f = pixelFont(qRound(m_word.fontSize), QFont::Medium);
        f.setPixelSize(std::max(1, qRound(m_word.fontSize)));
        return f;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_cloud.selectedKeyword() == m_word.word) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
            const QColor accent = accentColor(this);
            painter.fillPath(path, chat::withOpacity(accent, 0.2));
            painter.setPen(QPen(accent, 2));
            painter.drawPath(path);
        }
        painter.setFont(font());
        painter.setPen(m_word.color);
        painter.drawText(rect(), Qt::AlignCenter, m_word.word);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tap changes the filter, which may lay this cloud out anew.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_tap)
            QTimer::singleShot(0, this, [tap = m_tap, word = m_word.word] { tap(word); });
    }

private:
    WordCloudView::WordPosition m_word;
    QSize m_size;
    const WordCloudView& m_cloud;
    std::function<void(const QString&)> m_tap;
};

} // namespace

WordCloudView::WordCloudView(std::function<void(const QString&)> onKeywordTapped, QWidget* parent)
    : QWidget(parent), m_onKeywordTapped(std::move(onKeywordTapped))
{
    setObjectName(QStringLiteral("wordCloud"));
    setFixedHeight(cloudHeight + overflowTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

const QList<QColor>& WordCloudView::palette()
{
    static const QList<QColor> colors{systemBlue(),   systemGreen(), systemOrange(), systemPurple(),
                                      systemPink(),   systemRed(),   tarno::systemCyan(), systemIndigo()};
    return colors;
}

QList<WordCloudView::WordPosition> WordCloudView::calculateWordPositions(const QHash<QString, int>& frequency,
                                                                         QSizeF size)
{
    QList<std::pair<QString, int>> pairs;
    pairs.reserve(frequency.size());
    int lo = 1;
    int hi = 1;
    bool first = true;
    for (auto it = frequency.cbegin(); it != frequency.cend(); ++it) {
        pairs.append({it.key(), it.value()});
        lo = first ? it.value() : std::min(lo, it.value());
        hi = first ? it.value() : std::max(hi, it.value());
        first = false;
    }
    // Only the first 30 are needed, in a defined order for equal counts.
    const auto byCount = [](const std::pair<QString, int>& a, const std::pair<QString, int>& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    const qsizetype shown = std::min<qsizetype>(pairs.size(), wordLimit);
    std::partial_sort(pairs.begin(), pairs.begin() + shown, pairs.end(), byCount);

    QList<WordPosition> positions;
    positions.reserve(shown);
    const double w = size.width();
    const double h = size.height();
    for (qsizetype i = 0; i < shown; ++i) {
        const auto& [word, count] = pairs.at(i);
        const double fontSize = hi == lo ? 22.0 : 12.0 + 20.0 * double(count - lo) / double(hi - lo);
        const QPointF position(double(i % 8) * (w - 16) / 7 + 8, double(i / 8) * (h - 16) / 5 + 8);
        positions.append({word, word, count, fontSize, position, palette().at(int(i % 8))});
    }
    return positions;
}

void WordCloudView::setKeywordFrequency(const QHash<QString, int>& frequency)
{
    if (frequency == m_frequency && !m_positions.isEmpty())
        return;
    m_frequency = frequency;
    relayout();
}

void WordCloudView::setSelectedKeyword(const std::optional<QString>& keyword)
{
    if (keyword == m_selected)
        return;
    m_selected = keyword;
    for (QWidget* word : std::as_const(m_words))
        word->update();
}

QWidget* WordCloudView::wordWidget(const QString& word) const
{
    for (qsizetype i = 0; i < m_positions.size(); ++i)
        if (m_positions.at(i).word == word)
            return m_words.value(i);
    return nullptr;
}

QSize WordCloudView::sizeHint() const
{
    return {400 + 2 * overflowX, cloudHeight + overflowTop};
}

QSizeF WordCloudView::cloudSize() const
{
    return {double(std::max(0, width() - 2 * overflowX)), double(cloudHeight)};
}

void WordCloudView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void WordCloudView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_positions.isEmpty())
        relayout();
}

void WordCloudView::relayout()
{
    m_positions = calculateWordPositions(m_frequency, cloudSize());
    // A word still shown keeps its widget and only moves: a resize makes no
    // widget anew.
    QHash<QString, WordView*> shown;
    for (QWidget* word : std::as_const(m_words)) {
        auto* view = static_cast<WordView*>(word);
        shown.insert(view->word(), view);
    }
    m_words.clear();
    for (const WordPosition& position : std::as_const(m_positions)) {
        WordView* word = shown.take(position.word);
        if (word) {
            word->place(position);
        } else {
            word = new WordView(position, *this, m_onKeywordTapped, this);
            word->show();
        }
        // Drawn one over the other in the layout's order.
        word->raise();
        m_words.append(word);
    }
    for (WordView* word : std::as_const(shown)) {
        word->hide();
        word->deleteLater();
    }
}

} // namespace tarno::intel
