#pragma once

#include "mail/store/EmailMessage.h"

#include <QWidget>

class QToolButton;

namespace tarno {
class BusyIndicator;
}

namespace tarno::mail {

// The icon buttons at the end of the detail pane's tool row: AI layout
// (only for HTML mail), star, spam or not spam, delete. Each press hands
// the message shown at that moment on; the bar changes nothing itself.
class MessageActionBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int buttonSize = 32;

    explicit MessageActionBar(QWidget* parent = nullptr);

    // The message and the view model's re-layout state for it.
    void setMessage(const EmailMessage& message, bool optimizing, bool optimized);
    const EmailMessage& message() const { return m_message; }

    QToolButton* aiLayoutButton() const { return m_aiLayout; }
    QToolButton* starButton() const { return m_star; }
    QToolButton* spamButton() const { return m_spam; }
    QToolButton* notSpamButton() const { return m_notSpam; }
    QToolButton* deleteButton() const { return m_delete; }
    BusyIndicator* aiBusyIndicator() const { return m_aiBusy; }

Q_SIGNALS:
    void aiLayoutRequested(const tarno::mail::EmailMessage& message);
    void starRequested(const tarno::mail::EmailMessage& message);
    void markSpamRequested(const tarno::mail::EmailMessage& message);
    void unmarkSpamRequested(const tarno::mail::EmailMessage& message);
    void deleteRequested(const tarno::mail::EmailMessage& message);

private:
    QToolButton* makeButton(const QString& objectName);
    void setSymbol(QToolButton* button, const QString& symbol, const QColor& color, const QString& help);

    EmailMessage m_message;
    QToolButton* m_aiLayout = nullptr;
    BusyIndicator* m_aiBusy = nullptr;
    QToolButton* m_star = nullptr;
    QToolButton* m_spam = nullptr;
    QToolButton* m_notSpam = nullptr;
    QToolButton* m_delete = nullptr;
};

} // namespace tarno::mail
