/*
 * Stands in for a Lua binding: each operation with an error slot goes through one helper that
 * builds the failure and fills the slot if there is one. The other arguments are ignored and the
 * wrapper's state never changes, so calls may come in any order.
 */
#include "mail/store/LuaWrapper.h"

namespace tarno::mail {
namespace {

// Fills the slot when there is one; the result carries the same error.
LuaResult failed(LuaWrapperError* slot, const QString& description)
{
    LuaResult result;
    if (slot) {
        *slot = LuaWrapperError{LuaWrapper::errorDomain(), -1, description};
        result.error = *slot;
    }
    return result;
}

QString notAvailable()
{
    return QStringLiteral("Lua library not available");
}

} // namespace

LuaWrapper::~LuaWrapper()
{
    cleanup();
}

void LuaWrapper::cleanup() {}

LuaResult LuaWrapper::loadFile(const QString&, LuaWrapperError* error)
{
    return failed(error,
                  QStringLiteral("Lua library not available. Please install Lua or enable LUA_AVAILABLE."));
}

LuaResult LuaWrapper::loadString(const QString&, LuaWrapperError* error)
{
    return failed(error, notAvailable());
}

LuaResult LuaWrapper::callFunction(const QString&, const QVariantList&, LuaWrapperError* error)
{
    return failed(error, notAvailable());
}

bool LuaWrapper::setGlobal(const QString&, const QVariant&, LuaWrapperError* error)
{
    // The result is dropped here, so a caller without a slot learns only that the call failed, not
    // why.
    failed(error, notAvailable());
    return false;
}

QVariant LuaWrapper::getGlobal(const QString&, LuaWrapperError* error)
{
    failed(error, notAvailable());
    // An invalid QVariant, unlike the one from popValue(), which is valid and holds nullptr.
    return {};
}

bool LuaWrapper::registerFunction(const QString&, Function, LuaWrapperError* error)
{
    failed(error, notAvailable());
    return false;
}

void LuaWrapper::pushValue(const QVariant&) {}

QVariant LuaWrapper::popValue()
{
    return QVariant::fromValue(nullptr);
}

} // namespace tarno::mail
