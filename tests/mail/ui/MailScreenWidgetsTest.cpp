/*
 * Drives the mail widgets as a user would, by showing, clicking and repainting them, and checks
 * what they display and which signals they emit. Avatar lookups go to a fake that queues them, so
 * a test picks the moment of each answer: while the view is shown, after it was hidden or after it
 * was deleted. The action bar, detail view and reply group are handed a changed message or state
 * and then read again. No test spins the event loop itself, so the expectations rely on the
 * widgets reacting within the call. Every fake is declared before the widgets that use it and so
 * outlives them.
 */
#include "mail/store/EmailMessage.h"
#include "mail/ui/MailFolderListModel.h"
#include "mail/ui/MessageListModel.h"
#include "mail/ui/screens/AttachmentSectionView.h"
#include "mail/ui/screens/EmailAvatarView.h"
#include "mail/ui/screens/FolderRowDelegate.h"
#include "mail/ui/screens/MessageActionBar.h"
#include "mail/ui/screens/MessageDetailView.h"
#include "mail/ui/screens/MessageRowDelegate.h"
#include "mail/ui/screens/RemoteResourcesBannerView.h"
#include "mail/ui/screens/ReplyButtonGroup.h"
#include "platform/screens/BusyIndicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace Qt::StringLiterals;

namespace {

// Records each lookup and answers only when told, and only while the
// asker's context lives, as the avatar service does.
struct FakeAvatars
{
    struct Request
    {
        QString email;
        int size;
        // A QPointer turns null by itself when its object is destroyed, so answer() can tell that
        // the asker is gone without touching freed memory.
        QPointer<QObject> context;
        std::function<void(std::optional<QImage>)> done;
    };
    // Kept in order of asking and never trimmed, even after an answer, so an index stays valid for
    // the whole test and the size is the number of lookups made so far.
    QList<Request> requests;

    // The returned function captures this, so the fake must stay where it is and outlive each view
    // or delegate that was given it.
    AvatarFetch fetch()
    {
        return [this](const QString& email, int size, QObject* context,
                      std::function<void(std::optional<QImage>)> done) {
            requests.append({email, size, context, std::move(done)});
        };
    }
    // Runs the stored callback at once, on the caller's stack, so the effect can be checked on the
    // next line. Passing nullopt plays an address without a picture. The index must belong to a
    // request already made.
    void answer(int i, std::optional<QImage> image)
    {
        if (requests[i].context)
            requests[i].done(std::move(image));
    }
};

// One solid colour, so that scaling the image to the avatar's size leaves the centre pixel exactly
// red and it can be compared without tolerance.
QImage redSquare()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

TEST(EmailAvatarViewTest, AsksOncePerShowingAtTheWholeSize)
{
    FakeAvatars avatars;
    QWidget window;
    auto* view = new EmailAvatarView(u"zhang.san@example.com"_s, 36.6, avatars.fetch(), &window);
    EXPECT_EQ(view->accessibleName(), u"ZH"_s);
    EXPECT_TRUE(avatars.requests.isEmpty()); // nothing until shown
    window.show();
    // An assert rather than an expect, because the next lines index the list and must not run when
    // it is empty.
    ASSERT_EQ(avatars.requests.size(), 1);
    EXPECT_EQ(avatars.requests[0].email, u"zhang.san@example.com"_s);
    // The size is cut to a whole number, not rounded: 36.6 is asked for as 36, where rounding
    // would give 37.
    EXPECT_EQ(avatars.requests[0].size, 36);

    // Hidden before the answer: the answer is dropped; shown anew: asked anew.
    window.hide();
    avatars.answer(0, redSquare());
    // The view object still exists at this point, so it is the hiding that discards the answer,
    // not the destruction of the view.
    EXPECT_FALSE(view->avatarImage());
    window.show();
    ASSERT_EQ(avatars.requests.size(), 2);
    avatars.answer(1, redSquare());
    ASSERT_TRUE(view->avatarImage());
    const QImage shot = view->grab().toImage();
    // Pure red in the middle shows that the picture covers the spot where the initials would
    // otherwise be drawn.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::red));

    // A new address: initials follow at once, the picture stays, no new lookup.
    view->setEmail(u"a@example.com"_s);
    EXPECT_EQ(view->initials(), u"A"_s);
    EXPECT_TRUE(view->avatarImage());
    EXPECT_EQ(avatars.requests.size(), 2);

    // Gone before the answer: nothing happens.
    window.hide();
    window.show();
    ASSERT_EQ(avatars.requests.size(), 3);
    // Deleting a child takes it out of its parent's list, so the window does not delete it a
    // second time. The late answer that follows has no expectation after it: the test passes by
    // not reaching the dead view.
    delete view;
    avatars.answer(2, redSquare());
}

TEST(EmailAvatarViewTest, NoPictureKeepsTheInitialsOnTheColour)
{
    FakeAvatars avatars;
    EmailAvatarView view(u"@x"_s, 56, avatars.fetch());
    view.show();
    ASSERT_EQ(avatars.requests.size(), 1);
    EXPECT_EQ(avatars.requests[0].size, 56);
    // The lookup ends without a picture while the view is showing, which must leave the initials
    // in place rather than an empty image.
    avatars.answer(0, std::nullopt);
    EXPECT_FALSE(view.avatarImage());
    EXPECT_EQ(view.initials(), u"??"_s);
}

// Gives each attachment a fresh id, which is what lets a test tell which one a signal carried. A
// local path of nullopt means there is no local copy.
EmailAttachment attachment(const QString& name, const QString& mime, qint64 size,
                           std::optional<QString> local)
{
    EmailAttachment a;
    a.id = QUuid::createUuid();
    a.filename = name;
    a.mimeType = mime;
    a.size = size;
    a.localPath = std::move(local);
    return a;
}

TEST(AttachmentSectionViewTest, HeaderRowsAndPresses)
{
    // Each entry covers a different case: markup in the name and no local copy, an image whose
    // recorded local path is set, and an image type in capitals on a name without an extension.
    const QList<EmailAttachment> list{
        attachment(u"<b>报告</b>.pdf"_s, u"application/pdf"_s, 1234567, std::nullopt),
        attachment(u"photo.PNG"_s, u"image/png"_s, 999, u"/tmp/gone.png"_s),
        attachment(u"clip"_s, u"IMAGE/PNG"_s, 0, std::nullopt)};
    AttachmentSectionView section(list);
    QSignalSpy pressed(&section, &AttachmentSectionView::previewRequested);
    const auto* header = section.findChild<QLabel*>(u"attachmentHeader"_s);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), u"附件 (3)"_s);

    ASSERT_EQ(section.rows().size(), 3);
    const auto* name = section.rows()[0]->findChild<QLabel*>(u"attachmentName"_s);
    EXPECT_EQ(name->text(), u"<b>报告</b>.pdf"_s);
    // With automatic format detection a QLabel could take the tags in a file name for rich text
    // and render them, so the format has to be fixed to plain text.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(section.rows()[0]->button()->text(), u"下载"_s);
    // The label depends on whether a local path is recorded, not on a look at the disk.
    EXPECT_EQ(section.rows()[1]->button()->text(), u"打开"_s); // even though the file is gone
    EXPECT_NE(section.rows()[0]->findChild<QLabel*>(u"symbol:doc.fill"_s), nullptr);
    EXPECT_NE(section.rows()[1]->findChild<QLabel*>(u"symbol:photo.fill"_s), nullptr);
    // "clip" has no extension and its type is spelled IMAGE/PNG, and it gets the document symbol:
    // a type in capitals is not enough to count as an image.
    EXPECT_NE(section.rows()[2]->findChild<QLabel*>(u"symbol:doc.fill"_s), nullptr);

    section.rows()[1]->button()->click();
    section.rows()[1]->button()->click(); // twice is twice
    ASSERT_EQ(pressed.size(), 2);
    // The signal hands on the whole attachment; its id proves that the press came from the second
    // row's entry.
    EXPECT_EQ(pressed[0][0].value<EmailAttachment>().id, list[1].id);
}

TEST(RemoteResourcesBannerViewTest, ShowImagesCarriesTheCheckbox)
{
    RemoteResourcesBannerView banner;
    QSignalSpy requested(&banner, &RemoteResourcesBannerView::showImagesRequested);
    EXPECT_FALSE(banner.rememberChoice());
    // Pressed once with the box untouched and once with it ticked, so the two recorded arguments,
    // false then true, show that the box is read at the time of the press.
    banner.showImagesButton()->click();
    banner.rememberBox()->setChecked(true);
    banner.showImagesButton()->click();
    ASSERT_EQ(requested.size(), 2);
    EXPECT_FALSE(requested[0][0].toBool());
    EXPECT_TRUE(requested[1][0].toBool());
    EXPECT_EQ(banner.rememberBox()->text(), u"记住此选择（按发件人邮箱和域名）"_s);
}

// A row is as tall as what it shows: a preview that only repeats the
// subject (mail known by its headers) is left out, long texts take two lines.
TEST(MessageRowDelegateTest, RowsTakeTheLinesTheirTextsNeed)
{
    QListView view;
    MessageRowDelegate delegate(&view);
    delegate.setShowAttachments(true);
    EmailMessage m;
    m.id = QUuid::createUuid();
    m.from.email = u"a@example.com"_s;
    m.subject = u"季度报告"_s;
    // Measures at a fixed width of 350, so that differences between the heights below come from
    // the message alone.
    const auto height = [&](const EmailMessage& message) { return delegate.rowHeight(message, 350); };

    m.preview = m.subject;
    EXPECT_TRUE(MessageRowDelegate::thirdLine(m).isEmpty());
    const int headersOnly = height(m);
    m.preview = u"您好，附件是本季度的报告草稿。"_s;
    EXPECT_EQ(MessageRowDelegate::thirdLine(m), m.preview);
    const int withPreview = height(m);
    EXPECT_GT(withPreview, headersOnly);
    // 200 full-width characters cannot fit on one line at this width, so the preview wraps.
    // Doubling it to 400 must then add nothing, because the text is limited to two lines.
    m.preview = QString(200, u'字');
    const int longPreview = height(m);
    EXPECT_GT(longPreview, withPreview) << "a long preview takes its second line";
    m.preview += QString(200, u'字');
    EXPECT_EQ(height(m), longPreview) << "and no more than two";
    // A summary takes the place of the preview, however long that preview is. Being short, it
    // brings the row back to the height it had with a one-line preview.
    m.aiSummary = u"摘要"_s;
    EXPECT_EQ(MessageRowDelegate::thirdLine(m), u"摘要"_s);
    EXPECT_EQ(height(m), withPreview);
    m.hasAttachments = true;
    EXPECT_GT(height(m), withPreview);
    m.subject = QString(80, u'题');
    // The height without arguments is an upper bound for a row. It has to hold even here, with a
    // wrapped subject, a summary and attachments together.
    EXPECT_LE(height(m), delegate.rowHeight());
    EXPECT_GT(height(m), delegate.rowHeight(EmailMessage(m), 2000)) << "a wide list keeps the subject on one line";
}

TEST(MessageRowDelegateTest, AvatarsOnlyForPaintedRowsAndARepaintWhenOneArrives)
{
    FakeAvatars avatars;
    MessageListModel model;
    QList<EmailMessage> messages;
    // Every sender has a different address, so the number of lookups can be compared with the
    // number of rows painted. With 10000 rows, asking for all of them would be far beyond the
    // limit below.
    for (int i = 0; i < 10000; ++i) {
        EmailMessage m;
        m.id = QUuid::createUuid();
        m.from.email = u"sender"_s + QString::number(i) + u"@example.com"_s;
        m.subject = u"Subject "_s + QString::number(i);
        m.preview = u"Preview text"_s;
        m.date = QDateTime::currentDateTime();
        m.hasAttachments = i % 2 == 0;
        messages.append(m);
    }
    model.setMessages(messages);
    QListView view;
    auto* delegate = new MessageRowDelegate(&view, avatars.fetch());
    view.setItemDelegate(delegate);
    // With uniform sizes the list view measures one item and uses that size for all, instead of
    // asking the delegate about 10000 rows.
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(360, 600);
    view.show();
    // Grabbing renders the widget right away, which makes the delegate paint, and so ask for
    // avatars, without waiting for a paint event.
    view.grab();
    // Starts from the tallest height and searches for the smallest, because shorter rows mean more
    // of them on screen and the limit must hold for that case.
    int shortest = delegate->rowHeight();
    for (const EmailMessage& m : messages)
        shortest = std::min(shortest, delegate->rowHeight(m, view.viewport()->width()));
    // Two extra rows allow for the division's remainder and a partly visible row at an edge. If
    // the shortest row were 70 high, this would be 600 / 70 + 2 = 10.
    const int visible = 600 / shortest + 2;
    EXPECT_GT(avatars.requests.size(), 0);
    EXPECT_LE(avatars.requests.size(), visible);

    // The same rows painted again ask for nothing more.
    const qsizetype first = avatars.requests.size();
    // No lookup has been answered yet, so this shows that a pending one is not repeated. The grab
    // after the answer shows the same for a finished one.
    view.grab();
    EXPECT_EQ(avatars.requests.size(), first);

    avatars.answer(0, redSquare());
    view.grab();
    EXPECT_EQ(avatars.requests.size(), first);

    // Jumps to the far end, where the senders have not been painted before and must be asked for.
    // Rows skipped on the way are never painted, so the total stays within two screenfuls.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.grab();
    EXPECT_GT(avatars.requests.size(), first);
    EXPECT_LE(avatars.requests.size(), 2 * visible);
    EXPECT_EQ(avatars.requests.last().size, 36);

    const int withAttachments = delegate->rowHeight();
    // Turning attachments off lowers the upper bound itself, not just the height of rows that have
    // some.
    delegate->setShowAttachments(false);
    EXPECT_LT(delegate->rowHeight(), withAttachments);
}

TEST(FolderRowDelegateTest, BadgeOnlyFromOneUnread)
{
    MailFolderListModel model;
    const auto folder = [](const QString& name, qint64 unread) {
        EmailFolder f;
        f.id = QUuid::createUuid();
        f.name = name;
        f.unreadCount = unread;
        return f;
    };
    // The first and third folders have unread mail and the second has none. They are read back at
    // rows 2, 3 and 4, since the model has two rows ahead of them.
    model.setFolders({folder(u"INBOX"_s, 5), folder(u"Projects/R&D-Team"_s, 0), folder(u"Big"_s, 123456)});
    QListView view;
    view.setItemDelegate(new FolderRowDelegate(&view));
    view.setModel(&model);
    view.resize(240, 300);
    view.show();
    const QImage shot = view.viewport()->grab().toImage();
    const QColor accent = view.palette().color(QPalette::Highlight);
    // Counts the pixels of exactly the highlight colour in the last 60 columns of a row, where the
    // badge is drawn. Blended edge pixels and the digits do not match, so the results are compared
    // with a low threshold or with each other, not with an exact area.
    const auto accentPixels = [&](int row) {
        const QRect r = view.visualRect(model.index(row));
        int count = 0;
        for (int x = r.right() - 60; x < r.right(); ++x) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                count += shot.pixelColor(x, y) == accent ? 1 : 0;
        }
        return count;
    };
    EXPECT_GT(accentPixels(2), 20);
    EXPECT_EQ(accentPixels(3), 0);
    EXPECT_GT(accentPixels(4), accentPixels(2)); // the whole count, wider
    // The display text drops the part up to the slash, and the ampersand comes through unchanged.
    EXPECT_EQ(model.index(3).data().toString(), u"R&D-Team"_s);
}

} // namespace

namespace {

// A message with no body of either kind. Its subject contains markup so that a label treating it
// as rich text would be noticed, and its fresh id tells two such messages apart.
EmailMessage plainMessage()
{
    EmailMessage m;
    m.id = QUuid::createUuid();
    m.from.email = u"zhang.san@example.com"_s;
    m.from.name = u"张三"_s;
    m.subject = u"周报 <b>不是标签</b>"_s;
    m.preview = u"预览文字"_s;
    m.date = QDateTime::currentDateTime();
    return m;
}

} // namespace

// The bar's controls follow the message and the re-layout state; each press
// hands on the message shown at that moment.
TEST(MessageActionBarTest, ControlsFollowTheMessageAndTheLayoutState)
{
    // One row holds the inputs, from html to optimized, and the controls expected for them. The
    // name is printed with a failure so that the row can be found.
    struct Case
    {
        const char* name;
        bool html;
        bool starred;
        bool spam;
        bool optimizing;
        bool optimized;
        bool aiShown;
        const char* aiHelp;
        const char* aiSymbol;
        const char* starHelp;
        const char* starSymbol;
    };
    const Case cases[] = {
        {"plain text: three controls", false, false, false, false, false, false, "AI智能排版优化",
         "sparkles.rectangle.stack", "添加星标", "star"},
        {"html: four controls", true, false, false, false, false, true, "AI智能排版优化",
         "sparkles.rectangle.stack", "添加星标", "star"},
        {"starred spam", true, true, true, false, false, true, "AI智能排版优化", "sparkles.rectangle.stack",
         "取消星标", "star.fill"},
        {"optimising", true, false, false, true, false, true, "AI智能排版优化", "", "添加星标", "star"},
        {"optimised", true, false, false, false, true, true, "恢复原始排版", "sparkles.rectangle.stack.fill",
         "添加星标", "star"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bar for each case, so that nothing left over from the case before can hide a
        // mistake.
        MessageActionBar bar;
        EmailMessage m = plainMessage();
        if (c.html)
            m.htmlBody = u"<p>x</p>"_s;
        m.isStarred = c.starred;
        m.isSpam = c.spam;
        bar.setMessage(m, c.optimizing, c.optimized);
        // isVisible() is false for children of a window that is not shown, so without this call
        // the visibility checks would fail for controls that should be there.
        bar.show();
        EXPECT_EQ(bar.aiLayoutButton()->isVisible(), c.aiShown);
        EXPECT_EQ(bar.aiLayoutButton()->toolTip(), QString::fromUtf8(c.aiHelp));
        EXPECT_EQ(bar.aiLayoutButton()->property("symbol").toString(), QString::fromUtf8(c.aiSymbol));
        // While a re-layout is running the button stays visible but cannot be pressed again, and
        // the busy indicator shows next to this state.
        EXPECT_EQ(bar.aiLayoutButton()->isEnabled(), !c.optimizing);
        EXPECT_EQ(bar.aiBusyIndicator()->isVisible(), c.optimizing);
        EXPECT_EQ(bar.starButton()->toolTip(), QString::fromUtf8(c.starHelp));
        EXPECT_EQ(bar.starButton()->property("symbol").toString(), QString::fromUtf8(c.starSymbol));
        // The message's own flag picks spam or not spam, never both.
        EXPECT_EQ(bar.notSpamButton()->isVisible(), c.spam);
        EXPECT_EQ(bar.spamButton()->isVisible(), !c.spam);
        EXPECT_EQ(bar.notSpamButton()->toolTip(), u"不是垃圾邮件"_s);
        EXPECT_EQ(bar.spamButton()->toolTip(), u"标记为垃圾邮件"_s);
        EXPECT_EQ(bar.deleteButton()->toolTip(), u"删除邮件"_s);
        EXPECT_EQ(bar.starButton()->size(), QSize(32, 32));
    }

    MessageActionBar bar;
    EmailMessage first = plainMessage();
    bar.setMessage(first, false, false);
    QSignalSpy stars(&bar, &MessageActionBar::starRequested);
    QSignalSpy deletes(&bar, &MessageActionBar::deleteRequested);
    // The bar is never shown here; click() works on a hidden button as long as it is enabled. Two
    // presses give two signals, so the bar neither merges nor blocks them.
    bar.starButton()->click();
    bar.starButton()->click();
    EmailMessage second = plainMessage();
    // Changing the message between the presses shows that a button does not hold on to the message
    // it was first set up with.
    bar.setMessage(second, false, false);
    bar.deleteButton()->click();
    ASSERT_EQ(stars.count(), 2);
    EXPECT_EQ(stars.at(0).at(0).value<EmailMessage>().id, first.id);
    ASSERT_EQ(deletes.count(), 1);
    EXPECT_EQ(deletes.at(0).at(0).value<EmailMessage>().id, second.id);
}

// A body that did not load shows why and a retry in place of the loading
// line, which comes back while it loads again; a body held meanwhile wins.
TEST(MessageDetailViewTest, AFailedBodyShowsItsErrorAndRetry)
{
    // The test keeps its own state, changes it and hands it over again. The view is expected to
    // change at setState(), not when a field is assigned.
    MessageDetailState state;
    state.message = plainMessage();
    FakeAvatars avatars;
    MessageDetailView view(state, avatars.fetch());
    view.resize(800, 900);
    view.show();
    QSignalSpy retries(&view, &MessageDetailView::bodyRetryRequested);
    EXPECT_TRUE(view.loadingRow()->isVisible());
    EXPECT_FALSE(view.bodyErrorRow()->isVisible());

    state.bodyError = u"加载正文失败: 连接失败: 无法连接到服务器"_s;
    view.setState(state);
    EXPECT_FALSE(view.loadingRow()->isVisible());
    ASSERT_TRUE(view.bodyErrorRow()->isVisible());
    auto* reason = view.findChild<QLabel*>(u"bodyLoadError"_s);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), *state.bodyError);
    EXPECT_EQ(reason->accessibleName(), *state.bodyError);
    auto* retry = view.findChild<QPushButton*>(u"bodyRetry"_s);
    ASSERT_NE(retry, nullptr);
    retry->click();
    ASSERT_EQ(retries.count(), 1);
    // The retry carries just the message's id, unlike the action bar's signals, which carry the
    // whole message.
    EXPECT_EQ(retries.at(0).at(0).value<QUuid>(), state.message.id);

    state.bodyError.reset();
    view.setState(state);
    EXPECT_TRUE(view.loadingRow()->isVisible());
    EXPECT_FALSE(view.bodyErrorRow()->isVisible());

    state.bodyError = u"加载正文失败: x"_s;
    // The error is still set and isBodyLoaded was never raised, yet both rows go: having a text
    // body is enough to settle it.
    state.message.textBody = u"正文"_s;
    view.setState(state);
    EXPECT_FALSE(view.bodyErrorRow()->isVisible());
    EXPECT_FALSE(view.loadingRow()->isVisible());
}

TEST(MessageDetailViewTest, HeaderSummaryBodyChoiceAndLoadingLine)
{
    MessageDetailState state;
    state.message = plainMessage();
    state.message.aiSummary = u""_s;
    FakeAvatars avatars;
    MessageDetailView view(state, avatars.fetch());
    view.resize(800, 900);
    view.show();

    // Texts from the mail are plain text.
    auto* subject = view.findChild<QLabel*>(u"detailSubject"_s);
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->text(), u"周报 <b>不是标签</b>"_s);
    EXPECT_EQ(subject->textFormat(), Qt::PlainText);
    EXPECT_TRUE(subject->wordWrap());
    EXPECT_EQ(view.findChild<QLabel*>(u"detailSender"_s)->text(), u"张三"_s);
    EXPECT_EQ(view.findChild<QLabel*>(u"detailAddress"_s)->text(), u"zhang.san@example.com"_s);
    // An empty summary shows no AI block.
    EXPECT_FALSE(view.findChild<QWidget*>(u"aiSummary"_s)->isVisible());
    // Not loaded and no bodies: the preview in the card and the loading line.
    auto* preview = view.findChild<QLabel*>(u"bodyPreview"_s);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->text(), u"预览文字"_s);
    EXPECT_TRUE(view.loadingRow()->isVisible());
    // The body view, attachments and banner are null when there is nothing to show, while the
    // loading and error rows exist throughout and are hidden. Callers must check these three for
    // null.
    EXPECT_EQ(view.bodyView(), nullptr);
    EXPECT_EQ(view.attachments(), nullptr);
    EXPECT_EQ(view.banner(), nullptr);

    // The text body arrives: shown in the card, the loading line goes.
    state.message.isBodyLoaded = true;
    state.message.textBody = u"正文第一行\n第二行"_s;
    state.message.aiSummary = u"一句话摘要"_s;
    view.setState(state);
    EXPECT_TRUE(view.findChild<QWidget*>(u"aiSummary"_s)->isVisible());
    EXPECT_EQ(view.findChild<QLabel*>(u"aiSummaryText"_s)->text(), u"一句话摘要"_s);
    EXPECT_FALSE(view.loadingRow()->isVisible());
    ASSERT_NE(view.bodyView(), nullptr);
    ASSERT_NE(view.bodyView()->textView(), nullptr);
    EXPECT_EQ(view.bodyView()->textView()->toPlainText(), u"正文第一行\n第二行"_s);
    EXPECT_FALSE(view.findChild<QLabel*>(u"bodyPreview"_s));

    // Loaded but without bodies: the preview, no loading line.
    state.message.textBody.reset();
    view.setState(state);
    EXPECT_EQ(view.bodyView(), nullptr);
    EXPECT_FALSE(view.loadingRow()->isVisible());
    EXPECT_TRUE(view.findChild<QLabel*>(u"bodyPreview"_s));

    // The banner: shown anew with its box off; its press carries the message.
    state.showBanner = true;
    view.setState(state);
    ASSERT_NE(view.banner(), nullptr);
    // Ticked so that the check after the banner has gone and come back means something: the choice
    // must not carry over to the new banner.
    view.banner()->rememberBox()->setChecked(true);
    QSignalSpy shows(&view, &MessageDetailView::showImagesRequested);
    view.banner()->showImagesButton()->click();
    ASSERT_EQ(shows.count(), 1);
    EXPECT_EQ(shows.at(0).at(0).value<EmailMessage>().id, state.message.id);
    EXPECT_TRUE(shows.at(0).at(1).toBool());
    state.showBanner = false;
    view.setState(state);
    EXPECT_EQ(view.banner(), nullptr);
    state.showBanner = true;
    view.setState(state);
    ASSERT_NE(view.banner(), nullptr);
    EXPECT_FALSE(view.banner()->rememberChoice());

    // Attachments: the section follows the list; a changed local copy rebuilds it.
    EmailAttachment a;
    a.id = QUuid::createUuid();
    a.filename = u"报告.pdf"_s;
    a.mimeType = u"application/pdf"_s;
    a.size = 1500;
    state.message.attachments = {a};
    view.setState(state);
    ASSERT_NE(view.attachments(), nullptr);
    ASSERT_EQ(view.attachments()->rows().size(), 1);
    EXPECT_EQ(view.attachments()->rows().first()->button()->text(), u"下载"_s);
    QSignalSpy previews(&view, &MessageDetailView::attachmentRequested);
    view.attachments()->rows().first()->button()->click();
    ASSERT_EQ(previews.count(), 1);
    // The id and name stay the same and just the local path changes, which must still be noticed.
    // The row is fetched again after setState() because the earlier one may have been replaced.
    state.message.attachments[0].localPath = u"/tmp/nowhere.pdf"_s;
    view.setState(state);
    EXPECT_EQ(view.attachments()->rows().first()->button()->text(), u"打开"_s);
    state.message.attachments.clear();
    view.setState(state);
    EXPECT_EQ(view.attachments(), nullptr);
}

TEST(ReplyButtonGroupTest, NoReplySendersCanOnlyBeForwarded)
{
    ReplyButtonGroup group;
    EmailMessage m = plainMessage();
    m.isNoReply = true;
    group.setMessage(m);
    EXPECT_FALSE(group.replyButton()->isEnabled());
    EXPECT_FALSE(group.replyAllButton()->isEnabled());
    EXPECT_TRUE(group.forwardButton()->isEnabled());
    // All three buttons report through this one signal, and its second argument says which kind of
    // reply was chosen.
    QSignalSpy replies(&group, &ReplyButtonGroup::replyRequested);
    group.forwardButton()->click();
    ASSERT_EQ(replies.count(), 1);
    EXPECT_EQ(replies.at(0).at(1).value<ReplyDraft::ReplyType>(), ReplyDraft::ReplyType::forward);
    // Clearing the flag and setting the message again must enable the buttons once more. A
    // disabled button ignores click(), so the second signal could not arrive otherwise.
    m.isNoReply = false;
    group.setMessage(m);
    EXPECT_TRUE(group.replyButton()->isEnabled());
    group.replyAllButton()->click();
    EXPECT_EQ(replies.at(1).at(1).value<ReplyDraft::ReplyType>(), ReplyDraft::ReplyType::replyAll);
}
