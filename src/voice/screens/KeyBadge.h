#pragma once

#include <QLabel>

namespace tarno::voice {

// One key on a small rounded plate ("Alt", "V", "Fn").
class KeyBadge final : public QLabel
{
    Q_OBJECT

public:
    // size: the text's size; the inset and corners follow it.
    explicit KeyBadge(const QString& symbol, QWidget* parent = nullptr, int size = 12, int insetX = 8,
                      int insetY = 4, int radius = 5);

    QString symbol() const { return text(); }
    // The plate's fill; the faint quaternary fill unless set.
    void setFill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
    QColor m_fill;
};

} // namespace tarno::voice
