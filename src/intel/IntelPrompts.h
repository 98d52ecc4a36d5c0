#pragma once

#include <QString>

// The fixed prompt texts of the daily generation and the intel chat.
namespace tarno::intel::prompts {

QString generationSystem();
// Follows "当前日期：" and the day text; begins with two line feeds.
QString generationUserTail();
// The chat's system prompt is A + day text + B + list text + C.
QString chatPieceA();
QString chatPieceB();
QString chatPieceC();
// Follows "用户消息：" and the message.
QString chatPieceD();

} // namespace tarno::intel::prompts
