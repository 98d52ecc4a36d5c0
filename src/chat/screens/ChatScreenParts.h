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
// The warning symbol in red beside a message in caption size, in red; the
// caller lays them out.
QWidget* errorMessageLabel(const QString& message, QWidget* parent);

} // namespace tarno::chat
