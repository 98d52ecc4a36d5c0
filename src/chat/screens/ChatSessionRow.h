#pragma once

#include "chat/ChatSession.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace tarno::chat {

class ElidedLabel;

// One session in the session list: title, summary or preview, time and
// message count; a click selects it, and a delete button that shows while
// the pointer is over the row deletes it after a confirmation.
class ChatSessionRow final : public QWidget
{
    Q_OBJECT
public:
    ChatSessionRow(ChatSession session, bool isSelected, QWidget* parent = nullptr);

    const ChatSession& session() const { return m_session; }
    void setSession(const ChatSession& session);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }

    QToolButton* deleteButton() const { return m_deleteButton; }
    // Whether the delete button is shown and takes clicks.
    bool isDeleteButtonActive() const;
    // The confirmation while it is open.
    QMessageBox* deleteConfirmation() const { return m_confirmation; }
    void showDeleteConfirmation();

    // The texts as shown, for tests.
    QString titleText() const;
    // The summary or the preview, empty when neither shows.
    QString secondLineText() const;
    // "summary", "preview" or "".
    QString secondLineKind() const { return m_secondLineKind; }
    QString dateText() const;
    // Empty when the count is hidden.
    QString countText() const;

Q_SIGNALS:
    void selectRequested();
    void deleteConfirmed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void setHovered(bool hovered);

    ChatSession m_session;
    bool m_selected;
    bool m_hovered = false;
    QString m_secondLineKind;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_summary = nullptr;
    ElidedLabel* m_preview = nullptr;
    QLabel* m_date = nullptr;
    QWidget* m_countBox = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace tarno::chat
