/*
 * Keeps one web profile for mail pages, together with the handler that serves their HTML from
 * memory. Both are made on the first call of either accessor. A page's HTML is stored by addPage
 * under a new address, served by requestStarted when the engine asks for that address, and gone
 * from the handler after removePage.
 */
#include "mail/ui/screens/MailWebProfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

struct MailProfile
{
    // QPointer turns null when the profile is deleted with its application object, so
    // mailProfile() sees that the pair is gone instead of using a dangling pointer.
    QPointer<QWebEngineProfile> profile;
    QPointer<MailBodySchemeHandler> handler;
};

MailProfile& mailProfile()
{
    static MailProfile instance;
    if (!instance.profile) {
        // No storage name: off the record.
        auto* profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setSpellCheckEnabled(false);
        QWebEngineSettings* settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
        settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        // The handler is a child of the profile, so the two are deleted together and checking the
        // profile covers both.
        auto* handler = new MailBodySchemeHandler(profile);
        profile->installUrlSchemeHandler(QByteArray(mailBodyScheme), handler);
        instance.profile = profile;
        instance.handler = handler;
    }
    return instance;
}

} // namespace

QUrl MailBodySchemeHandler::addPage(const QByteArray& html)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(mailBodyScheme));
    // The counter goes up with each page, so even identical HTML gets a new address; after body-4
    // comes body-5.
    url.setPath(u"body-"_s + QString::number(++m_next));
    m_pages.insert(url, html);
    return url;
}

void MailBodySchemeHandler::removePage(const QUrl& url)
{
    m_pages.remove(url);
}

void MailBodySchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const auto it = m_pages.constFind(job->requestUrl());
    // The whole address must match a stored one, so a page already removed fails in the same way
    // as an unknown address.
    if (it == m_pages.constEnd() || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The data is read after reply() returns, so the buffer belongs to the job and lives as long
    // as it does. The data is set first because QBuffer ignores setData while open.
    auto* buffer = new QBuffer(job);
    buffer->setData(*it);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
}

QWebEngineProfile* mailWebProfile()
{
    return mailProfile().profile;
}

MailBodySchemeHandler* mailBodySchemeHandler()
{
    return mailProfile().handler;
}

} // namespace tarno::mail
