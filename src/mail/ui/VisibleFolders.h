#pragma once

#include "mail/store/EmailFolder.h"

#include <QList>
#include <QString>

namespace tarno::mail {

// Whether a run of IMAP modified base64 (the text between "&" and "-")
// decodes to whole UTF-16 units: at least one unit, only the modified
// alphabet, and zero padding bits.
bool isModifiedUtf7Run(QStringView run);

// The folders the sidebar lists, in order: not blank, no RFC 2047 encoded
// word, no name still holding a modified UTF-7 run.
QList<EmailFolder> visibleFolders(const QList<EmailFolder>& folders);

} // namespace tarno::mail
