#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::chat {

// One chat session. Sessions are made by ChatManager, which also keeps
// lastMessagePreview, messageCount and updatedAt in step with the messages.
struct ChatSession
{
    QUuid id;
    QString title;
    QString model;
    QDateTime createdAt;
    QDateTime updatedAt;
    // The first 50 characters of the last user or assistant message.
    std::optional<QString> lastMessagePreview;
    qint64 messageCount = 0;
    std::optional<QString> summary;

    // updatedAt for the session list: the zh_CN short time when it lies in
    // the day of `now`, "昨天" the day before, else "MM-dd".
    QString formattedDate(const QDateTime& now = QDateTime::currentDateTime()) const;

    QJsonObject toJson() const;
    // Needs id, title, model, createdAt, updatedAt and messageCount.
    static std::optional<ChatSession> fromJson(const QJsonObject& object);

    friend bool operator==(const ChatSession&, const ChatSession&) = default;
};

} // namespace tarno::chat
