/*
 * Builds chat messages, giving each a fresh random id beside the caller's values.
 */
#include "intel/IntelChatMessage.h"

namespace tarno::intel {

IntelChatMessage IntelChatMessage::make(ChatRole role, const QString& content, const QDateTime& timestamp)
{
    return {QUuid::createUuid(), role, content, timestamp};
}

} // namespace tarno::intel
