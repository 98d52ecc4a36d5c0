#include "platform/screens/LabelElider.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>

namespace tarno {
namespace {

class LabelElider final : public QObject
{
public:
    explicit LabelElider(QLabel* label) : QObject(label), m_label(label) { label->installEventFilter(this); }

    void setText(const QString& text)
    {
        m_text = text;
        m_label->setAccessibleName(text);
        m_label->setToolTip(text);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_label && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        const int width = m_label->contentsRect().width();
        const QString shown = m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, std::max(0, width));
        if (m_label->text() != shown)
            m_label->setText(shown);
    }

    QLabel* m_label;
    QString m_text;
};

} // namespace

void setElidedText(QLabel* label, const QString& text)
{
    auto* elider = label->findChild<LabelElider*>(QString(), Qt::FindDirectChildrenOnly);
    if (!elider) {
        elider = new LabelElider(label);
        // The label takes the width its layout gives it: a hint from the
        // shortened text would narrow it further at every pass.
        label->setMinimumWidth(20);
        label->setWordWrap(false);
        QSizePolicy policy = label->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        label->setSizePolicy(policy);
    }
    elider->setText(text);
}

} // namespace tarno

namespace tarno {

int textLinesHeight(const QFont& font, int lines)
{
    lines = std::max(1, lines);
    // The same for every label of one font, and asked for by each row and
    // card made: kept by the font's key (a font kept past the application's
    // end would outlive its font engines).
    static QHash<std::pair<QString, int>, int> heights;
    const std::pair<QString, int> key(font.key(), lines);
    auto found = heights.constFind(key);
    if (found == heights.constEnd()) {
        QStringList sample;
        for (int i = 0; i < lines; ++i)
            sample << QStringLiteral("国Ag");
        found = heights.insert(
            key,
            QFontMetrics(font).boundingRect(QRect(0, 0, 10000, 10000), Qt::TextWordWrap, sample.join(u'\n')).height());
    }
    return *found;
}

} // namespace tarno
