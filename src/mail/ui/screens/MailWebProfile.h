#pragma once

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace tarno::mail {

// The scheme of the mail body pages; registered before the application
// starts (prepareWebEngine).
inline constexpr char mailBodyScheme[] = "tarno-mail";

// Serves each body page from memory at an address of its own, so pages of
// any size load and the page's own address is known to its guard.
class MailBodySchemeHandler final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    QUrl addPage(const QByteArray& html);
    void removePage(const QUrl& url);
    qsizetype pageCount() const { return m_pages.size(); }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QHash<QUrl, QByteArray> m_pages;
    quint64 m_next = 0;
};

// The off-the-record profile of every mail body: nothing kept on disk, the
// body pages' scheme handler, no scripts of the mail's own.
QWebEngineProfile* mailWebProfile();
MailBodySchemeHandler* mailBodySchemeHandler();

} // namespace tarno::mail
