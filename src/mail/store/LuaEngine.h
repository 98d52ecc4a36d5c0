#pragma once

#include "mail/store/LuaError.h"
#include "platform/Result.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace tarno::mail {

// The script engine behind the mail rules. This build has no interpreter:
// it is never initialised and every operation fails with "Lua 功能未启用".
class LuaEngine final
{
public:
    // Logs that scripts are off.
    LuaEngine();

    // The program's engine, made on first use.
    static LuaEngine& shared();

    bool isInitialized() const { return m_initialized; }

    tarno::Result<void, LuaError> loadFile(const QString& path);
    tarno::Result<QVariant, LuaError> callFunction(const QString& name, const QVariantList& arguments);

    static LuaError disabledError();

private:
    bool m_initialized = false;
};

} // namespace tarno::mail
