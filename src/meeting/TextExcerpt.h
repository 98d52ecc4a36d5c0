#pragma once

#include <QString>
#include <QStringView>

namespace tarno::meeting {

// The first count user-perceived characters of text (all of it when shorter).
QString leadingCharacters(QStringView text, qsizetype count);

} // namespace tarno::meeting
