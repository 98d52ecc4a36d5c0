#pragma once

#include <QString>

class QWidget;

namespace tarno {

// The contents of a one-line message banner: the warning symbol and the
// message in caption size, both red (error) or the check mark and the
// message, both green (success). The caller places the box in its row; the
// message label is named "errorMessageText" or "successMessageText".
QWidget* errorMessageLabel(const QString& message, QWidget* parent);
QWidget* successMessageLabel(const QString& message, QWidget* parent);

} // namespace tarno
