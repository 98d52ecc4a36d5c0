#include "platform/screens/MessageLabels.h"

#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>

namespace tarno {
namespace {

QWidget* messageLabel(const QString& symbol, const QColor& color, const QString& message, const QString& name,
                      QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* icon = new QLabel(box);
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    icon->setPixmap(symbolImage(QStringLiteral(":/tarno/shared/icons/") + symbol + QStringLiteral(".svg"), color,
                                12, ratio));
    icon->setFixedSize(12, 12);
    icon->setObjectName(QStringLiteral("symbol:") + symbol);
    layout->addWidget(icon);

    auto* text = new QLabel(box);
    text->setObjectName(name);
    text->setTextFormat(Qt::PlainText);
    text->setText(message);
    text->setWordWrap(true);
    QFont font = QApplication::font();
    font.setPixelSize(10); // caption
    text->setFont(font);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, color);
    text->setPalette(palette);
    layout->addWidget(text, 1);
    return box;
}

} // namespace

QWidget* errorMessageLabel(const QString& message, QWidget* parent)
{
    return messageLabel(QStringLiteral("exclamationmark.triangle.fill"), systemRed(), message,
                        QStringLiteral("errorMessageText"), parent);
}

QWidget* successMessageLabel(const QString& message, QWidget* parent)
{
    return messageLabel(QStringLiteral("checkmark.circle.fill"), systemGreen(), message,
                        QStringLiteral("successMessageText"), parent);
}

} // namespace tarno
