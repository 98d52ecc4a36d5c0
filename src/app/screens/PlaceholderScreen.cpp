/*
 * Fills the widget with one centred label in a larger, semi-bold font.
 */
#include "app/screens/PlaceholderScreen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarno::app {

PlaceholderScreen::PlaceholderScreen(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(title, this);
    // Otherwise Qt would guess the format and could render a title that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(20);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    layout->addWidget(label);
}

} // namespace tarno::app
