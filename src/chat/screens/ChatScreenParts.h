#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPushButton;
class QWidget;

namespace tarno::chat {

// A filled button in the accent colour with a white symbol and title.
QPushButton* prominentButton(const QString& symbol, const QString& title, int symbolSize, const QFont& font,
                             QWidget* parent);
// The content alone in a rounded panel of one colour, with the margins given.
QWidget* roundedBox(QWidget* content, const QColor& fill, double radius, int horizontal, int vertical,
                    QWidget* parent);

} // namespace tarno::chat
