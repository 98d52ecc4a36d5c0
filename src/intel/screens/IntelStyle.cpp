#include "intel/screens/IntelStyle.h"

#include "platform/IcuDates.h"
#include "preferences/InterfaceDates.h"
#include "platform/SymbolImage.h"
#include "platform/screens/RoundedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimeZone>

namespace tarno::intel {

QString intelSymbolPath(const QString& name)
{
    return QStringLiteral(":/tarno/intel/icons/") + name + QStringLiteral(".svg");
}

QLabel* intelSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolImage(intelSymbolPath(name), color, size, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    label->setAccessibleName(name);
    return label;
}

QIcon intelSymbolIcon(const QString& name, const QColor& color, int size)
{
    return symbolImageIcon(intelSymbolPath(name), color, size);
}

QString intelDateText(const QDateTime& date)
{
    const QString text = icuDateText(date, preferences::interfaceLocaleId(), IcuStyle::medium, IcuStyle::none,
                                     QTimeZone::systemTimeZoneId());
    return text.isEmpty() ? date.toLocalTime().date().toString(Qt::ISODate) : text;
}

QString intelTimeText(const QDateTime& date)
{
    const QString text = icuDateText(date, preferences::interfaceLocaleId(), IcuStyle::none, IcuStyle::shortStyle,
                                     QTimeZone::systemTimeZoneId());
    return text.isEmpty() ? date.toLocalTime().time().toString(QStringLiteral("HH:mm")) : text;
}

ShownSources shownSources(const QStringList& sources, int limit)
{
    ShownSources shown{sources.mid(0, limit), {}};
    if (sources.size() > limit)
        shown.more = u'+' + QString::number(sources.size() - limit);
    return shown;
}

QWidget* sourceChip(const QString& text, QWidget* parent)
{
    auto* chip = new RoundedPanel(chat::withOpacity(accentColor(parent), 0.2), 4, parent);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(6, 2, 6, 2);
    QLabel* label = plainLabel(text, styleFont(TextStyle::caption2), primaryColor(parent), chip);
    label->setWordWrap(false);
    row->addWidget(label);
    chip->setAccessibleName(text);
    return chip;
}

} // namespace tarno::intel
