#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace tarno::mail {

// The error a LuaWrapper method reports through its error slot.
struct LuaWrapperError
{
    QString domain;
    int code = 0;
    QString localizedDescription;
};

// What a LuaWrapper call gave.
struct LuaResult
{
    bool success = false;
    QVariant value;
    // Set only when the caller passed an error slot.
    std::optional<LuaWrapperError> error;
};

} // namespace tarno::mail
