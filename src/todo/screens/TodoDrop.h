#pragma once

#include "todo/AITodoGroup.h"
#include "todo/AITodoPriority.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

class QMimeData;

namespace tarno::todo {

class AITodoStore;

// What a drop carried, copied out of its QMimeData (which goes when the
// drag ends, before the drop is applied).
struct DropPayload
{
    QStringList formats;
    QList<std::pair<QString, QByteArray>> data;
    QList<QUrl> urls;

    static DropPayload from(const QMimeData& mime);
    // A drag the to-do drop targets take: any text/* format.
    static bool acceptable(const QMimeData& mime);
    bool hasPlainText() const;
    QString plainText() const;
};

// The standard 36-character form, letters in either case; nothing else.
std::optional<QUuid> parseDropId(const QString& text);

// Applies a quadrant drop: the item named by the payload gets the
// priority. A dropped file's trimmed text names it, or, when the file cannot
// be read, its file name.
void handleQuadrantDrop(AITodoStore& store, AITodoPriority targetPriority, const DropPayload& payload);
// Applies a column drop: the item named by the payload's text moves to the
// group.
void handleColumnDrop(AITodoStore& store, const AITodoGroup& group, const DropPayload& payload);

// Runs work on the GUI thread once no drag of this process is inside
// QDrag::exec, so a drop's store change cannot tear down the dragging card.
void postDropWork(QObject* context, std::function<void()> work);
// Around QDrag::exec.
void beginLocalDrag();
void endLocalDrag();

} // namespace tarno::todo
