#pragma once

#include "ai/AIProtocolType.h"

#include <QString>

namespace tarno::ai {

// The glyph a profile row shows for its provider kind.
QString protocolGlyph(AIProtocolType type);

} // namespace tarno::ai
