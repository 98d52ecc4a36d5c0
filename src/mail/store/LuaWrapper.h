#pragma once

#include "mail/store/LuaResult.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

struct lua_State;

namespace tarno::mail {

// The bridge to a Lua state. No Lua library stands behind it in this build,
// so every operation fails with domain "LuaWrapper", code -1; a caller that
// passes an error slot gets the error there and in the result.
class LuaWrapper final
{
public:
    using Function = std::function<QVariant(const QVariantList&)>;

    LuaWrapper() = default;
    ~LuaWrapper();
    LuaWrapper(const LuaWrapper&) = delete;
    LuaWrapper& operator=(const LuaWrapper&) = delete;

    lua_State* state() const { return m_state; }
    const QVariantMap& registeredFunctions() const { return m_registeredFunctions; }

    void cleanup();
    LuaResult loadFile(const QString& path, LuaWrapperError* error);
    LuaResult loadString(const QString& script, LuaWrapperError* error);
    LuaResult callFunction(const QString& name, const QVariantList& arguments, LuaWrapperError* error);
    bool setGlobal(const QString& name, const QVariant& value, LuaWrapperError* error);
    QVariant getGlobal(const QString& name, LuaWrapperError* error);
    bool registerFunction(const QString& name, Function function, LuaWrapperError* error);
    void pushValue(const QVariant& value);
    // Null (a QVariant holding nullptr).
    QVariant popValue();

    static QString errorDomain() { return QStringLiteral("LuaWrapper"); }

private:
    lua_State* m_state = nullptr;
    QVariantMap m_registeredFunctions;
};

} // namespace tarno::mail
