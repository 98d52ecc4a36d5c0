#pragma once

#include <QString>
#include <QtGlobal>

namespace tarno::settings {

// The hint key of the usage guide for a recognition language.
QString languageHintKey(const QString& voiceInputLanguage);

} // namespace tarno::settings
