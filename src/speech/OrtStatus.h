#pragma once

#include "speech/OrtApi.h"

#include <QString>

namespace tarno::speech {

// The runtime's message of a failed call ("未知错误" when it gives none);
// releases the status.
QString takeStatusMessage(const ort::Api& api, OrtStatus* status);

} // namespace tarno::speech
