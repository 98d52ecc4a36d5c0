#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarno::platform {

// The source text of an object's number members by key ("amount" → "35.00"),
// for values that must not pass through double.
using NumberTexts = QHash<QString, QByteArray>;

// Reads JSON text for the number tokens Qt's reader would turn into
// doubles. It checks the structure as far as it walks; callers still read
// the same bytes with QJsonDocument for the other values. Of duplicate keys
// the last wins, as with QJsonObject.
struct JsonNumberTexts final
{
    // The number members of a top-level object; none when the text is no
    // object.
    static std::optional<NumberTexts> ofObject(QByteArrayView json);
    // For a top-level array, one entry per element in order: the number
    // members of each element that is an object, empty for other elements;
    // none when the text is no array.
    static std::optional<QList<NumberTexts>> ofArrayElements(QByteArrayView json);
};

} // namespace tarno::platform
