#pragma once

#include <QString>

namespace tarno::mail {

// A failure of the script engine.
struct LuaError
{
    QString message;

    QString errorDescription() const { return message; }
};

} // namespace tarno::mail
