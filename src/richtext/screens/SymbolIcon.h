#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The few system-style symbols the Markdown views draw, painted in a colour:
// "chevron.left.forwardslash.chevron.right", "doc.on.doc", "checkmark",
// "checkmark.square.fill", "square", "exclamationmark.triangle".
namespace tarno::richtext {

QIcon symbolIcon(const QString& name, const QColor& color, int size);

} // namespace tarno::richtext
