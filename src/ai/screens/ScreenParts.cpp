/*
 * Small helpers that build styled labels and chips and empty a layout so that it can be filled
 * again.
 */
#include "ai/screens/ScreenParts.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace tarno::ai {

QLabel* captionLabel(const QString& text, QWidget* parent, int pixelSize)
{
    auto* label = new QLabel(text, parent);
    // Shows text that looks like markup literally instead of rendering it as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: palette(mid); font-size: %1px;").arg(pixelSize));
    return label;
}

QPushButton* chipButton(const QString& label, bool chosen, QStringView shape, QWidget* parent)
{
    auto* chip = new QPushButton(label, parent);
    chip->setFlat(true);
    chip->setProperty("chosen", chosen);
    const QString colours = chosen ? QStringLiteral("color: #0a84ff; background: rgba(10,132,255,51);")
                                   : QStringLiteral("background: rgba(128,128,128,26);");
    chip->setStyleSheet(QStringLiteral("QPushButton { %1 %2 font-size: 11px; }").arg(colours, shape));
    return chip;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once because deleteLater waits for the event loop; until then the old
            // widget would stay visible among its replacements.
            w->hide();
            w->deleteLater();
        }
        // Deleting the item of a widget leaves the widget itself alone.
        delete item;
    }
}

} // namespace tarno::ai
