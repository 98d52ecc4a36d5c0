#pragma once

#include "chat/screens/ChatStyle.h"

#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

// Symbols, chips and date texts shared by the intel views; fonts and colour
// roles are the screen style's.
namespace tarno::intel {

// ":/tarno/intel/icons/<name>.svg"
QString intelSymbolPath(const QString& name);
QLabel* intelSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);
QIcon intelSymbolIcon(const QString& name, const QColor& color, int size);

// The day in the user's locale (day, month and year), and the time of day.
QString intelDateText(const QDateTime& date);
QString intelTimeText(const QDateTime& date);

// The first `limit` sources, and "+N" for the rest (empty when none is left).
struct ShownSources
{
    QStringList chips;
    QString more;
};
ShownSources shownSources(const QStringList& sources, int limit);

// A source as a caption2 chip on a faint accent fill.
QWidget* sourceChip(const QString& text, QWidget* parent);

} // namespace tarno::intel
