/*
 * A script engine that runs nothing: creating it writes a log line, and both operations return the
 * same error whatever their arguments.
 */
#include "mail/store/LuaEngine.h"

#include "platform/Log.h"

namespace tarno::mail {

LuaEngine::LuaEngine()
{
    logLine(u"⚠️", u"LuaEngine", u"Lua 功能当前未启用");
}

LuaEngine& LuaEngine::shared()
{
    // Never deleted, so it stays usable while static objects are destroyed.
    static auto* engine = new LuaEngine;
    return *engine;
}

LuaError LuaEngine::disabledError()
{
    return {QStringLiteral("Lua 功能未启用")};
}

tarno::Result<void, LuaError> LuaEngine::loadFile(const QString&)
{
    return disabledError();
}

tarno::Result<QVariant, LuaError> LuaEngine::callFunction(const QString&, const QVariantList&)
{
    return disabledError();
}

} // namespace tarno::mail
