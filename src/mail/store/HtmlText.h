#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::mail {

// The readable text of an HTML document: script, style, head and title
// content dropped, white space collapsed as a browser does (kept inside
// <pre>), a line break after each block and at <br>, a tab after each table
// cell, character references decoded. None when the text cannot be read as
// a document (it holds an unpaired surrogate, so it has no UTF-8 form).
std::optional<QString> htmlToPlainText(QStringView html);

} // namespace tarno::mail
