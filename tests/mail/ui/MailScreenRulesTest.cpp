/*
 * Checks the rules behind the mail screens without opening a window: the HTML page around a body,
 * render reports, the image banner, folder names, dates, avatars, attachments and the two list
 * models. Pure functions are mostly checked from tables, with the case name or input added to a
 * failure. The list actions talk to FakeListHost and finish through the event loop, which
 * spinUntil keeps running. The models run under QAbstractItemModelTester, which watches their
 * signals and indexes. Time scale and default locale are shared by the whole process, so the tests
 * that change them set them again before they end.
 */
#include "mail/store/EmailFolder.h"
#include "mail/store/EmailMessage.h"
#include "mail/ui/AttachmentPresentation.h"
#include "mail/ui/AvatarLook.h"
#include "mail/ui/MailBodyCoordinator.h"
#include "mail/ui/MailBodyPage.h"
#include "mail/ui/MailFolderListModel.h"
#include "mail/ui/MessageDateFormat.h"
#include "mail/ui/MessageListModel.h"
#include "mail/ui/MessageListRules.h"
#include "mail/ui/RemoteImageBanner.h"
#include "mail/ui/VisibleFolders.h"
#include "platform/TimeScale.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace tarno;
using namespace tarno::mail;
using namespace Qt::StringLiterals;

namespace {

// Returns silently on timeout, so the caller must check the result afterwards. With a condition
// that stays false it serves as a fixed wait that still handles events, as in the footer test.
void spinUntil(const std::function<bool()>& done, int timeoutMs = 2000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// ---- The page around a mail's HTML ---------------------------------------

TEST(MailBodyPageTest, StyleBlockHoldsTheRulesInOrderAndHidesImagesOnlyWhenAsked)
{
    const QString hidden = mailBodyStyleBlock(false);
    const QString shown = mailBodyStyleBlock(true);
    EXPECT_TRUE(hidden.startsWith(u"<style>\n* { box-sizing: border-box; }\n"_s));
    EXPECT_TRUE(hidden.endsWith(u"* { -webkit-user-select: text; user-select: text; }\n</style>"_s));

    const QString hideRule = u"img { display: none !important; }"_s;
    EXPECT_EQ(hidden.count(hideRule), 1);
    EXPECT_EQ(shown.count(hideRule), 0);
    // Taking out the one rule and its newline must give the other block exactly, so the flag
    // changes nothing else in the styles.
    EXPECT_EQ(QString(hidden).remove(hideRule + u'\n'), shown);

    // The hiding rule follows the image layout rule and precedes the
    // placeholder rules, so a failed image that takes the placeholder class
    // stays hidden too.
    const qsizetype layout = hidden.indexOf(u"img { max-width: 100% !important;"_s);
    // indexOf gives -1 for a missing rule. The check that layout is at least 0, followed by two
    // strict comparisons, therefore also proves that the other two rules were found.
    const qsizetype hide = hidden.indexOf(hideRule);
    const qsizetype placeholder = hidden.indexOf(u"img.image-error {"_s);
    ASSERT_GE(layout, 0);
    EXPECT_LT(layout, hide);
    EXPECT_LT(hide, placeholder);

    // A few rules whose exact text matters to the look.
    for (const QString& rule : {
             u"a { color: #007AFF !important; text-decoration: none; }"_s,
             u"img.image-error::after { content: \"图片无法加载\";"_s,
             u"@media (max-width: 600px) {\nbody { padding: 12px 16px !important; font-size: 15px; }"_s,
             u".moz-text-html, .gmail_quote, .yahoo_quoted { display: none; }"_s,
         })
        EXPECT_TRUE(shown.contains(rule)) << rule.toStdString();
}

// The style block goes right after a plain head tag, in either case. Without one, a plain html tag
// gets a new head. If neither matches, the input is wrapped whole in the skeleton, which is why
// tags with attributes end up nested inside a second page. Separately, the first lower-case body
// tag loses its attributes.
TEST(MailBodyPageTest, PlacesTheStyleBlockAndStripsTheBodyTag)
{
    // The start of the page built for input that has neither a plain head tag nor a plain html
    // tag. The empty body takes this path too and leaves a blank line between the body tags.
    const QString skeletonHead = u"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
                                 u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"_s;
    const struct
    {
        const char* name;
        QString html;
        // "STYLE" stands for the style block.
        QString expected;
    } cases[] = {
        {"head", u"<html><head><title>t</title></head><body><p>x</p></body></html>"_s,
         u"<html><head>STYLE<title>t</title></head><body><p>x</p></body></html>"_s},
        {"capital head", u"<HTML><HEAD></HEAD><body>x</body></HTML>"_s,
         u"<HTML><HEAD>STYLE</HEAD><body>x</body></HTML>"_s},
        {"first head only", u"<head></head><pre><head></pre>"_s, u"<head>STYLE</head><pre><head></pre>"_s},
        {"html without head", u"<html><body>x</body></html>"_s,
         u"<html><head>STYLE</head><body>x</body></html>"_s},
        {"fragment", u"<p>hello</p>"_s, skeletonHead + u"STYLE\n</head>\n<body>\n<p>hello</p>\n</body>\n</html>"_s},
        {"empty", QString(), skeletonHead + u"STYLE\n</head>\n<body>\n\n</body>\n</html>"_s},
        {"html and head with attributes", u"<html lang=\"en\"><head id=\"h\"></head><body>x</body></html>"_s,
         skeletonHead
             + u"STYLE\n</head>\n<body>\n<html lang=\"en\"><head id=\"h\"></head><body>x</body></html>\n</body>\n</html>"_s},
        {"body with attributes", u"<html><body bgcolor=\"#000\" style=\"margin:40px\"><p>x</p></body></html>"_s,
         u"<html><head>STYLE</head><body><p>x</p></body></html>"_s},
        {"only the first body tag", u"<head></head><body a=1>x<body b=2>"_s,
         u"<head>STYLE</head><body>x<body b=2>"_s},
        {"capital body left alone", u"<html><BODY bgcolor=\"red\">x</BODY></html>"_s,
         u"<html><head>STYLE</head><BODY bgcolor=\"red\">x</BODY></html>"_s},
    };
    for (const bool images : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (images ? " with images" : " without images"));
            // Works on a copy, because the same row is used again for the other image setting with
            // a different style block.
            QString expected = c.expected;
            expected.replace(u"STYLE"_s, mailBodyStyleBlock(images));
            EXPECT_EQ(buildMailBodyPage(c.html, images).toStdString(), expected.toStdString());
        }
    }
}

TEST(MailBodyPageTest, ContentKeyIsTheBodyHashAndTheImageFlag)
{
    const QString body = u"<p>Hello</p>"_s;
    // The flag is part of the key, so the same body gets a different key when images are switched
    // on.
    EXPECT_EQ(mailBodyContentKey(body, true), QString::number(qHash(body)) + u"_true"_s);
    EXPECT_EQ(mailBodyContentKey(body, false), QString::number(qHash(body)) + u"_false"_s);
    // Equal text must give an equal key, whichever string object holds it.
    EXPECT_EQ(mailBodyContentKey(body, true), mailBodyContentKey(QString(body), true));
    EXPECT_NE(mailBodyContentKey(body, true), mailBodyContentKey(u"<p>Hello!</p>"_s, true));
}

// A report needs the name "renderComplete" and a map or JSON object whose status is text. The
// status "success" means success and other text means failure, so "failed" is treated like
// "error". Sizes count only as numbers: 40 becomes 40.0, while the text "40" is dropped and the
// report still goes out. A failure whose message is missing or not text becomes "Unknown error".
TEST(MailBodyCoordinatorTest, ScriptMessages)
{
    using Map = QVariantMap;
    struct Expected
    {
        // Has no default, so each row states it. With false, the remaining fields are not
        // compared.
        bool reported;
        bool success = false;
        std::optional<QString> message;
        std::optional<double> height;
        std::optional<double> width;
    };
    const struct
    {
        const char* name;
        QString messageName;
        QVariant body;
        Expected expected;
    } cases[] = {
        {"success with doubles", u"renderComplete"_s, Map{{u"status"_s, u"success"_s}, {u"height"_s, 1500.5}, {u"width"_s, 800.0}},
         {true, true, std::nullopt, 1500.5, 800.0}},
        {"success with integers", u"renderComplete"_s, Map{{u"status"_s, u"success"_s}, {u"height"_s, 40}, {u"width"_s, qlonglong(7)}},
         {true, true, std::nullopt, 40.0, 7.0}},
        {"success without sizes", u"renderComplete"_s, Map{{u"status"_s, u"success"_s}},
         {true, true, std::nullopt, std::nullopt, std::nullopt}},
        {"height as text", u"renderComplete"_s, Map{{u"status"_s, u"success"_s}, {u"height"_s, u"40"_s}},
         {true, true, std::nullopt, std::nullopt, std::nullopt}},
        {"error with message", u"renderComplete"_s, Map{{u"status"_s, u"error"_s}, {u"message"_s, u"boom"_s}},
         {true, false, u"boom"_s, std::nullopt, std::nullopt}},
        {"error without message", u"renderComplete"_s, Map{{u"status"_s, u"failed"_s}},
         {true, false, u"Unknown error"_s, std::nullopt, std::nullopt}},
        {"error with a number as message", u"renderComplete"_s, Map{{u"status"_s, u"error"_s}, {u"message"_s, 3}},
         {true, false, u"Unknown error"_s, std::nullopt, std::nullopt}},
        {"JSON object", u"renderComplete"_s, QVariant(QJsonObject{{u"status"_s, u"success"_s}, {u"height"_s, 12}}),
         {true, true, std::nullopt, 12.0, std::nullopt}},
        {"other name", u"other"_s, Map{{u"status"_s, u"success"_s}}, {false}},
        {"not a dictionary", u"renderComplete"_s, QVariant(u"success"_s), {false}},
        {"empty dictionary", u"renderComplete"_s, Map{}, {false}},
        {"status not text", u"renderComplete"_s, Map{{u"status"_s, 1}}, {false}},
        {"no status", u"renderComplete"_s, Map{{u"height"_s, 10}}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new coordinator for each row, so no state carries over from the row before.
        MailBodyCoordinator coordinator;
        int reports = 0;
        Expected got{false};
        coordinator.renderCompleteHandler = [&](bool success, std::optional<QString> message,
                                                std::optional<double> height, std::optional<double> width) {
            // Counted as well as stored, so a second report for one message would fail the test.
            ++reports;
            got = {true, success, message, height, width};
        };
        coordinator.didReceiveScriptMessage(c.messageName, c.body);
        // Read straight after the call, so the handler must run before didReceiveScriptMessage
        // returns.
        EXPECT_EQ(reports, c.expected.reported ? 1 : 0);
        if (!c.expected.reported)
            continue;
        EXPECT_EQ(got.success, c.expected.success);
        EXPECT_EQ(got.message, c.expected.message);
        EXPECT_EQ(got.height, c.expected.height);
        EXPECT_EQ(got.width, c.expected.width);
    }

    // Failures of the view and no handler at all.
    MailBodyCoordinator coordinator;
    std::optional<QString> message;
    // Keeps the text alone; the success flag and sizes are ignored for these failures.
    coordinator.renderCompleteHandler = [&](bool, std::optional<QString> text, auto, auto) { message = text; };
    coordinator.didFailNavigation(u"net::ERR_FAILED"_s);
    EXPECT_EQ(message, u"WebView failed to load: net::ERR_FAILED"_s);
    coordinator.webContentProcessDidTerminate();
    EXPECT_EQ(message, u"Web content process terminated"_s);
    // Has the form mailBodyContentKey produces, a hash and the image flag. After a reset no key
    // may remain.
    coordinator.lastContentHash = u"1_true"_s;
    coordinator.reset();
    EXPECT_FALSE(coordinator.lastContentHash);
    // Nothing is checked after this call; it only has to return.
    coordinator.didReceiveScriptMessage(u"renderComplete"_s, Map{{u"status"_s, u"success"_s}});
}

// ---- Banner, folders, dates, avatars, attachments -------------------------

TEST(RemoteImageBannerTest, AsksOnlyAboutUndecidedSenders)
{
    EmailMessage remote;
    remote.containsRemoteResources = true;
    remote.from.email = u"Alice@Example.COM"_s;
    EmailMessage noAt = remote;
    // Without an "@" the whole lower-cased text, "local-only", is the address key, and there is no
    // domain to look up.
    noAt.from.email = u"Local-Only"_s;
    EmailMessage plain = remote;
    plain.containsRemoteResources = false;

    const QHash<QString, bool> none;
    const struct
    {
        const char* name;
        // A reference to one of the messages above, so those must outlive the table.
        const EmailMessage& message;
        bool showImages;
        QHash<QString, bool> choices;
        bool expected;
    } cases[] = {
        {"undecided, empty map", remote, false, none, true},
        {"images already shown", remote, true, none, false},
        {"no remote resources", plain, false, none, false},
        {"address allowed", remote, false, {{u"alice@example.com"_s, true}}, false},
        {"address denied", remote, false, {{u"alice@example.com"_s, false}}, false},
        {"domain denied", remote, false, {{u"example.com"_s, false}}, false},
        {"domain allowed", remote, false, {{u"example.com"_s, true}}, false},
        {"other sender stored", remote, false, {{u"bob@example.org"_s, true}, {u"example.org"_s, true}}, true},
        {"capitals are not stored keys", remote, false, {{u"Alice@Example.COM"_s, true}}, true},
        {"no @: the address only", noAt, false, {{u"local-only"_s, false}}, false},
        {"no @: no domain lookup", noAt, false, {{u""_s, true}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showsRemoteImageBanner(c.message, c.showImages, c.choices), c.expected);
    }
}

// A name is hidden when it is blank, contains "=?" or "?=", or holds a run from "&" to "-" that
// decodes as modified UTF-7. Such a run needs at least one full 16-bit unit, with fewer than six
// bits left over and those all zero. Each character carries six bits: "&AGE-" has 18, one unit and
// two spare bits, and is hidden. The "D" in "R&D-Team" has six, too few for a unit, so that name
// stays.
TEST(VisibleFoldersTest, Table)
{
    const struct
    {
        const char* name;
        bool visible;
    } cases[] = {
        {"INBOX", true},
        {"  ", false},
        {"\n\t", false},
        {"", false},
        {"=?UTF-8?B?5pS25Lu2?=", false},
        {"a=?b", false},
        {"b?=c", false},
        {"&XfJT0ZAB-", false},       // still modified UTF-7
        {"Work/&U,BTFw-", false},    // a run after a slash
        {"&AGE-", false},            // one unit, zero padding
        {"R&D-Team", true},          // a plain ampersand, too short to decode
        {"Q&A-2024", true},
        {"&-", true},                // an encoded ampersand, not matched
        {"Tom &-Jerry", true},
        {"&Team-", true},            // 24 bits: eight bits left over
        {"&AGF-", true},             // padding bits not zero
        {"&a/b-", true},             // "/" is not in the modified alphabet
        {"Archive/2024", true},
        {" Sent ", true},
    };
    QList<EmailFolder> folders;
    QList<QString> expected;
    for (const auto& c : cases) {
        EmailFolder folder;
        folder.id = QUuid::createUuid();
        folder.name = QString::fromUtf8(c.name);
        folders.append(folder);
        // Collected in table order, so the comparison below also proves that the filter keeps the
        // order. " Sent " is expected with its spaces: the blank test must not trim the name it
        // returns.
        if (c.visible)
            expected.append(folder.name);
    }
    QList<QString> shown;
    for (const EmailFolder& folder : visibleFolders(folders))
        shown.append(folder.name);
    EXPECT_EQ(shown, expected);
    // The first table row is visible, so the first result must be that same folder, id included.
    EXPECT_EQ(visibleFolders(folders).first().id, folders.first().id);
}

// The day, the year and the seven-day limit are judged in the formatter's zone against its clock.
// Today gives the time, the day before "昨天" and the time, less than seven days the weekday and the
// time, older dates month and day, and another year the full date.
TEST(MessageDateTest, SevenDatesWithAFixedClockZoneAndLocale)
{
    const QTimeZone shanghai("Asia/Shanghai");
    const auto at = [&](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), shanghai);
    };
    // 15:00 in Shanghai is 07:00 UTC. The clock below hands over UTC, so the formatter must
    // convert it before it compares days. A mail from 00:30 on the 18th is 16:30 UTC on the 17th
    // and must still count as today.
    const QDateTime now = at(2026, 3, 18, 15, 0); // a Wednesday
    MessageDateFormatter formatter(u"zh_CN"_s, "Asia/Shanghai", [&] { return now.toUTC(); });
    const struct
    {
        const char* name;
        QDateTime date;
        const char* expected;
    } cases[] = {
        {"today", at(2026, 3, 18, 9, 5), "09:05"},
        {"today after midnight, yesterday in UTC", at(2026, 3, 18, 0, 30), "00:30"},
        {"yesterday", at(2026, 3, 17, 23, 59), "昨天 23:59"},
        {"five days ago", at(2026, 3, 13, 10, 0), "周五 10:00"},
        {"just under seven days ago", at(2026, 3, 11, 15, 1), "周三 15:01"},
        {"exactly seven days ago", at(2026, 3, 11, 15, 0), "03/11"},
        {"eight days ago", at(2026, 3, 10, 8, 0), "03/10"},
        {"last year", at(2025, 12, 31, 23, 0), "2025/12/31"},
        {"later, not today", at(2026, 3, 20, 8, 0), "周五 08:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatter.format(c.date).toStdString(), c.expected);
    }
}

TEST(AvatarLookTest, InitialsAndColours)
{
    const struct
    {
        QString email;
        QString expected;
    } cases[] = {
        {u"zhang.san@example.com"_s, u"ZH"_s}, {u"a@example.com"_s, u"A"_s},
        {u"王小明@example.com"_s, u"王小"_s},   {u"alice"_s, u"AL"_s},
        {QString(), u"??"_s},                   {u"@x"_s, u"??"_s},
        {u"👍🏽ok@x"_s, u"👍🏽O"_s},              {u"e\u0301mile@x"_s, u"E\u0301M"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(avatarInitials(c.email), c.expected) << c.email.toStdString();

    std::set<int> seen;
    // 400 addresses over 8 colours average 50 for each, enough to expect that every index turns
    // up.
    for (int i = 0; i < 400; ++i) {
        const QString email = u"user"_s + QString::number(i) + u"@example.com"_s;
        const int index = avatarColorIndex(email);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 8);
        EXPECT_EQ(avatarColorIndex(email), index);
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(avatarPaletteColor(0), QColor::fromRgbF(0, 0.48f, 1));
    EXPECT_EQ(avatarPaletteColor(7), QColor::fromRgbF(0.99f, 0.24f, 0.37f));
    // An index below the range must still give a colour: -1 gives the last one.
    EXPECT_EQ(avatarPaletteColor(-1), avatarPaletteColor(7));
}

TEST(AttachmentPresentationTest, IconsAndSizes)
{
    // The match needs the lower-case type with its slash, so "IMAGE/PNG" and a bare "image" both
    // fall back to the document icon.
    const struct
    {
        const char* mime;
        const char* icon;
    } icons[] = {
        {"image/png", "photo.fill"}, {"video/mp4", "video.fill"},       {"audio/mpeg", "music.note"},
        {"application/pdf", "doc.fill"}, {"application/zip", "doc.fill"}, {"IMAGE/PNG", "doc.fill"},
        {"", "doc.fill"},           {"image", "doc.fill"},
    };
    for (const auto& c : icons)
        EXPECT_EQ(attachmentIconName(QString::fromLatin1(c.mime)), QString::fromLatin1(c.icon)) << c.mime;

    // Takes the current default locale, to be put back at the end. The checks in between are
    // EXPECT and not ASSERT, so a failed one does not leave the test before that happens.
    const QLocale saved;
    // Fixes the decimal point and the unit words, which would otherwise depend on the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(attachmentSizeText(999), u"999 bytes"_s);
    EXPECT_EQ(attachmentSizeText(1500), u"1.5 kB"_s);
    // One decimal is kept: 1234567 bytes are 1.23 MB, shown as 1.2.
    EXPECT_EQ(attachmentSizeText(1234567), u"1.2 MB"_s);
    // A negative size is shown as zero.
    EXPECT_EQ(attachmentSizeText(-5), u"0 bytes"_s);
    QLocale::setDefault(saved);
}

// ---- The list pane's rules over a fake view model ------------------------

EmailMessage message(const QString& subject)
{
    EmailMessage m;
    // A new id on each call, so two messages with the same subject are still different messages.
    m.id = QUuid::createUuid();
    m.subject = subject;
    m.from.email = subject.toLower() + u"@example.com"_s;
    return m;
}

// Stands in for the view model: the tests set its lists and flags directly and read back which
// calls the actions made.
struct FakeListHost final : MessageListHost
{
    QList<EmailMessage> messages;
    bool hasMore = true;
    bool loadingMore = false;
    // Ids in the order of the calls, so a repeated or wrong selection shows up.
    QList<QUuid> selected;
    int clears = 0;
    int loadMoreCalls = 0;

    const QList<EmailMessage>& listMessages() const override { return messages; }
    bool listHasMoreMessages() const override { return hasMore; }
    bool listIsLoadingMore() const override { return loadingMore; }
    void listSelectMessage(const EmailMessage& m) override { selected.append(m.id); }
    void listClearSelectedMessage() override { ++clears; }
    void listLoadMoreMessages() override
    {
        ++loadMoreCalls;
        // Stays true until the test clears it, like a load that has not finished. That is what a
        // second footer appearance runs into.
        loadingMore = true;
    }
};

TEST(MessageListRulesTest, ContentAndShownList)
{
    const QList<EmailMessage> none;
    const QList<EmailMessage> some{message(u"A"_s)};
    const QList<EmailMessage> results;
    // The loading state shows only while there is nothing to list; with messages present, the list
    // stays up during a load.
    EXPECT_EQ(messageListContent(true, none), MessageListContent::loading);
    EXPECT_EQ(messageListContent(false, none), MessageListContent::empty);
    EXPECT_EQ(messageListContent(true, some), MessageListContent::list);
    EXPECT_EQ(messageListContent(false, some), MessageListContent::list);

    // Compares addresses, since the function returns a reference to one of its arguments. The
    // lists passed in must therefore outlive the result. With a search text the results are chosen
    // even though they are empty here.
    EXPECT_EQ(&shownMessages(QString(), some, results), &some);
    EXPECT_EQ(&shownMessages(u" "_s, some, results), &results); // a space is a search
    EXPECT_EQ(&shownMessages(u"a"_s, some, results), &results);
}

TEST(MessageListRulesTest, SelectionIsWrittenBackOneTurnLaterFromTheFolderList)
{
    FakeListHost host;
    host.messages = {message(u"A"_s), message(u"B"_s)};
    // Not in host.messages, so selecting it has to clear the selection instead of writing it back.
    const EmailMessage onlyInSearch = message(u"C"_s);
    MessageListActions actions(host);

    actions.userSelected(host.messages[1].id);
    EXPECT_TRUE(host.selected.isEmpty()); // not inside the selection change
    spinUntil([&] { return !host.selected.isEmpty(); });
    EXPECT_EQ(host.selected, QList<QUuid>{host.messages[1].id});

    actions.userSelected(onlyInSearch.id);
    // Waits for the exact count, since the next step needs the first clear to be finished.
    spinUntil([&] { return host.clears == 1; });
    EXPECT_EQ(host.clears, 1);
    // No selection is also passed on as a clear, the second one.
    actions.userSelected(std::nullopt);
    spinUntil([&] { return host.clears == 2; });
    EXPECT_EQ(host.clears, 2);
    // Still just the first message: neither of the two later steps selected anything.
    EXPECT_EQ(host.selected.size(), 1);
}

TEST(MessageListRulesTest, FooterAsksForTheNextPageOnlyWhileTheFlagsAllowIt)
{
    // Set before the first footer call, because the waits of the actions depend on it, and
    // returned to 1 at the end for the tests that follow.
    platform::TimeScale::setFactor(0.05);
    FakeListHost host;
    MessageListActions actions(host);

    // Two appearances in a row start one load: the second finds it running.
    actions.footerCameIntoView();
    actions.footerCameIntoView();
    // The request is not made inside the call; it comes once the event loop has run.
    EXPECT_EQ(host.loadMoreCalls, 0);
    spinUntil([&] { return host.loadMoreCalls > 0; });
    // The condition never holds, so this runs for the full 60 ms and gives a second, unwanted load
    // time to appear.
    spinUntil([] { return false; }, 60);
    EXPECT_EQ(host.loadMoreCalls, 1);

    // The running flag is cleared so that hasMore alone has to stop the next request.
    host.loadingMore = false;
    host.hasMore = false;
    actions.footerCameIntoView();
    spinUntil([] { return false; }, 60);
    EXPECT_EQ(host.loadMoreCalls, 1);

    // A load that starts during the wait is not doubled.
    host.hasMore = true;
    actions.footerCameIntoView();
    // Set after the footer call but before events run, so the flags must be looked at again when
    // the wait ends, not just when it starts.
    host.loadingMore = true;
    spinUntil([] { return false; }, 60);
    EXPECT_EQ(host.loadMoreCalls, 1);
    platform::TimeScale::setFactor(1);
}

// Covers how setMessages picks the smallest change: appended rows are inserted, a missing message
// is removed, changed content is updated in place, and a different order resets the model. Fewer
// resets matter because a view loses its selection and scroll position on a reset.
TEST(MessageListModelTest, AppliesAppendsRemovalsAndChangesInPlace)
{
    MessageListModel model;
    // Fatal mode aborts the run at the first broken model rule, such as a row count that does not
    // match the signals.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<EmailMessage> list;
    for (int i = 0; i < 5; ++i)
        list.append(message(u"M"_s + QString::number(i)));

    int resets = 0;
    int inserted = 0;
    int removed = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] { ++resets; });
    // Counts rows, not signals. Both ends are included, so rows 3 to 4 add 4 - 3 + 1 = 2.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                     [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });

    // Filling the empty model is the first reset; the steps up to the reversal must not add
    // another.
    model.setMessages(list.first(3));
    EXPECT_EQ(resets, 1);
    model.setMessages(list); // a page more
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(model.rowCount(), 5);

    list[1].isStarred = true; // a change in place
    model.setMessages(list);
    EXPECT_TRUE(model.messageAt(1)->isStarred);
    EXPECT_EQ(resets, 1);

    list.removeAt(2); // a deletion
    model.setMessages(list);
    EXPECT_EQ(removed, 1);
    // After M2 is gone the list is M0, M1, M3, M4, so list[2] is M3 and must have moved up to row
    // 2.
    EXPECT_EQ(model.rowOf(list[2].id), 2);
    EXPECT_EQ(model.index(2).data(MessageListModel::IdRole).toUuid(), list[2].id);

    std::reverse(list.begin(), list.end()); // anything else
    model.setMessages(list);
    EXPECT_EQ(resets, 2);
    model.setMessages({});
    EXPECT_EQ(model.rowCount(), 0);
    // A row outside the list gives a null pointer, so callers have to check before they use it.
    EXPECT_EQ(model.messageAt(0), nullptr);
    EXPECT_EQ(model.rowOf(list[0].id), -1);

    // Three messages with the same address but different ids. A name that was never set and one
    // that is empty must both fall back to the address.
    EmailMessage unnamed = message(u"X"_s);
    EmailMessage named = unnamed;
    named.id = QUuid::createUuid();
    named.from.name = u"张三"_s;
    EmailMessage emptyName = unnamed;
    emptyName.id = QUuid::createUuid();
    emptyName.from.name = QString();
    model.setMessages({unnamed, named, emptyName});
    EXPECT_EQ(model.index(0).data(MessageListModel::SenderRole).toString(), u"x@example.com"_s);
    EXPECT_EQ(model.index(1).data(MessageListModel::SenderRole).toString(), u"张三"_s);
    EXPECT_EQ(model.index(2).data(MessageListModel::SenderRole).toString(), u"x@example.com"_s);
}

// Two fixed rows always come first, so folder rows begin at 2. Hidden folders take no row.
TEST(MailFolderListModelTest, FixedRowsThenVisibleFolders)
{
    MailFolderListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 2);
    // Asks about folders and not rows: it is true although rowCount is 2.
    EXPECT_TRUE(model.isEmpty());
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsSelectable); // "写邮件"
    EXPECT_TRUE(model.flags(model.index(1)) & Qt::ItemIsSelectable);
    EXPECT_EQ(model.index(1).data(MailFolderListModel::IconNameRole).toString(), u"tray.full"_s);

    const auto folder = [](const QString& name, EmailFolderType type, qint64 unread) {
        EmailFolder f;
        f.id = QUuid::createUuid();
        f.name = name;
        f.type = type;
        f.unreadCount = unread;
        return f;
    };
    QList<EmailFolder> folders{folder(u"INBOX"_s, EmailFolderType::inbox, 3),
                               folder(u"&XfJT0ZAB-"_s, EmailFolderType::custom, 0),
                               folder(u"Projects/R&D-Team"_s, EmailFolderType::custom, 12000),
                               folder(u"Junk"_s, EmailFolderType::spam, 0)};
    model.setFolders(folders);
    // Two fixed rows and three visible folders, as the encoded name is left out: INBOX is row 2,
    // R&D-Team row 3 and Junk row 4.
    ASSERT_EQ(model.rowCount(), 5);
    // Shows the part after the last slash of "Projects/R&D-Team".
    EXPECT_EQ(model.index(3).data().toString(), u"R&D-Team"_s);
    EXPECT_EQ(model.index(3).data(MailFolderListModel::UnreadCountRole).toLongLong(), 12000);
    EXPECT_EQ(model.index(4).data(MailFolderListModel::IconNameRole).toString(), u"exclamationmark.triangle.fill"_s);
    // No folder selected maps to the second fixed row, the selectable one.
    EXPECT_EQ(model.rowOf(std::nullopt), 1);
    EXPECT_EQ(model.rowOf(folders[2].id), 3);
    EXPECT_EQ(model.rowOf(folders[1].id), -1); // hidden
    EXPECT_EQ(model.folderAt(2)->id, folders[0].id);
    // A fixed row has no folder, so the result is empty.
    EXPECT_FALSE(model.folderAt(1));

    folders[0].unreadCount = 0; // counts change in place
    model.setFolders(folders);
    EXPECT_EQ(model.index(2).data(MailFolderListModel::UnreadCountRole).toLongLong(), 0);
    model.setFolders({});
    // Clearing the folders leaves the fixed rows in place.
    EXPECT_EQ(model.rowCount(), 2);

    // Zero and negative counts give no text at all, so there is no badge to draw.
    EXPECT_FALSE(unreadBadgeText(0));
    EXPECT_FALSE(unreadBadgeText(-3));
    EXPECT_EQ(unreadBadgeText(1), u"1"_s);
    EXPECT_EQ(unreadBadgeText(12000), u"12000"_s); // no cap

    const struct
    {
        EmailFolderType type;
        const char* icon;
    } icons[] = {{EmailFolderType::inbox, "tray.fill"},           {EmailFolderType::sent, "paperplane.fill"},
                 {EmailFolderType::drafts, "doc.text.fill"},       {EmailFolderType::trash, "trash.fill"},
                 {EmailFolderType::spam, "exclamationmark.triangle.fill"}, {EmailFolderType::archive, "archivebox.fill"},
                 {EmailFolderType::custom, "folder.fill"}};
    // Names each folder type in the table, so a changed icon fails here.
    for (const auto& c : icons)
        EXPECT_EQ(folderIconName(c.type), QString::fromLatin1(c.icon));
}

} // namespace
