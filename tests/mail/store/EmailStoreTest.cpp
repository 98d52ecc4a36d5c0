#include "mail/store/EmailStore.h"

#include "FakeCredentialStore.h"
#include "LogCapture.h"
#include "MailTestSupport.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRowCoding.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/LuaEngine.h"

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

constexpr int kWait = 30000;

class StoreTest : public ::testing::Test
{
protected:
    QString folder =
        databaseFolder(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    QString file = folder + QStringLiteral("/email.db");
    FakeCredentialStore credentials;
    LuaEngine lua;
    std::unique_ptr<EmailDatabase> db;
    std::unique_ptr<EmailRuleEngine> rules;
    std::unique_ptr<EmailStore> store;
    std::unique_ptr<QSignalSpy> writes;
    LogCapture logs;

    // A store on the file, after its start-up and preload.
    void open()
    {
        store.reset();
        db = std::make_unique<EmailDatabase>(folder);
        if (!rules)
            rules = std::make_unique<EmailRuleEngine>(TestEnv::home() + QStringLiteral("/rules"), lua);
        store = std::make_unique<EmailStore>(*db, credentials, *rules);
        writes = std::make_unique<QSignalSpy>(store.get(), &EmailStore::backgroundWriteFinished);
        QSignalSpy preloaded(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preloaded.count() > 0; }, kWait));
    }

    void close()
    {
        writes.reset();
        store.reset();
        db.reset(); // runs what is queued
    }

    void reopen()
    {
        close();
        open();
    }

    void addAccount(const EmailAccount& account)
    {
        std::optional<DbOutcome> r;
        store->addAccount(account, store.get(), [&](DbOutcome o) { r = o; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, kWait));
        ASSERT_TRUE(r->ok()) << r->error().description().toStdString();
    }

    EmailFolder saveFolder(const EmailFolder& f)
    {
        std::optional<tarno::Result<EmailFolder, EmailDatabaseError>> r;
        store->saveFolder(f, store.get(), [&](tarno::Result<EmailFolder, EmailDatabaseError> o) { r.emplace(o); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, kWait));
        EXPECT_TRUE(r && r->ok());
        return r && r->ok() ? r->value() : EmailFolder{};
    }

    // Saves and waits for the batch's transaction.
    EmailStore::SaveReport save(const QList<EmailMessage>& batch, const QUuid& folderId)
    {
        const qsizetype before = writes->count();
        std::optional<EmailStore::SaveReport> report;
        store->saveMessages(batch, folderId, store.get(), [&](EmailStore::SaveReport r) { report = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return report && writes->count() > before; }, kWait));
        EXPECT_TRUE(writes->last().at(0).toBool());
        return report.value_or(EmailStore::SaveReport{});
    }

    void update(const EmailMessage& m)
    {
        const qsizetype before = writes->count();
        store->updateMessage(m);
        ASSERT_TRUE(QTest::qWaitFor([&] { return writes->count() > before; }, kWait));
    }

    // The folder's list when the page was in.
    qsizetype load(const QUuid& folderId, bool more = false)
    {
        std::optional<qsizetype> size;
        store->loadMessages(folderId, more, store.get(), [&] { size = store->messagesOf(folderId).size(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return size.has_value(); }, kWait));
        return size.value_or(-1);
    }

    int rows(const QString& where = QString())
    {
        return sqliteShell(file, QStringLiteral("SELECT COUNT(*) FROM email_messages %1;").arg(where))
            .toInt();
    }

    static QList<EmailMessage> headers(const EmailAccount& a, const EmailFolder& f, int first, int count)
    {
        QList<EmailMessage> batch;
        for (int uid = first; uid < first + count; ++uid)
            batch.append(makeHeader(a.id, f.id, quint32(uid), 1700000000 + uid * 60));
        return batch;
    }

    static const EmailMessage* byUid(const QList<EmailMessage>& list, quint32 uid)
    {
        for (const EmailMessage& m : list) {
            if (m.uid == uid)
                return &m;
        }
        return nullptr;
    }

    static bool newestFirst(const QList<EmailMessage>& list)
    {
        return std::is_sorted(list.begin(), list.end(),
                              [](const EmailMessage& a, const EmailMessage& b) { return a.date > b.date; });
    }
};

TEST_F(StoreTest, AFreshStartIsEmpty)
{
    open();
    EXPECT_TRUE(store->accounts().isEmpty());
    EXPECT_TRUE(store->folders().isEmpty());
    EXPECT_TRUE(logs.contains(u"🔧 [EmailStore] 需要迁移的账号数量: 0"_qs));
    EXPECT_TRUE(logs.contains(u"📦 [EmailStore] 需要预加载 0 个重要文件夹"_qs));
    EXPECT_EQ(logs.matching({u"邮件缓存预加载完成，总计: 0封，耗时: "_qs}).size(), 1);
    EXPECT_EQ(sqliteShell(file, u"SELECT COUNT(*) FROM email_accounts;"_qs), u"0"_qs);
}

TEST_F(StoreTest, RefetchedHeadersKeepTheStoredMessages)
{
    open();
    const EmailAccount account = makeAccount(u"me@example.com"_qs);
    addAccount(account);
    // Not preloaded, so a new store starts with nothing of it in memory.
    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"Work"_qs, EmailFolderType::custom));

    const auto first = save(headers(account, inbox, 1, 200), inbox.id);
    EXPECT_EQ(first.newMessages.size(), 200);
    EXPECT_EQ(rows(), 200);
    // Once for the batch, not once for each of its messages.
    EXPECT_EQ(logs.matching({u"⚠️ [EmailRuleEngine] 规则未加载，跳过处理"_qs}).size(), 1);
    const QList<EmailMessage> stored = store->messagesOf(inbox.id);
    ASSERT_EQ(stored.size(), 200);
    EXPECT_TRUE(newestFirst(stored));

    // The user and the program mark some of them.
    EmailMessage read = *byUid(stored, 10);
    read.isRead = true;
    read.isStarred = true;
    read.tags = {u"订阅"_qs};
    read.aiSummary = u"摘要"_qs;
    read.aiPriority = EmailPriority::high;
    read.textBody = u"正文已下载"_qs;
    read.isBodyLoaded = true;
    read.bodyCachedAt = at(1800000000);
    update(read);
    EmailMessage spam = *byUid(stored, 20);
    spam.isSpam = true;
    spam.isDeleted = true;
    spam.hasBeenReplied = true;
    update(spam);

    // The next sync fetches the same 200 with fresh ids; one subject changed.
    logs.clear();
    QList<EmailMessage> again = headers(account, inbox, 1, 200);
    again[9].subject = u"新的主题"_qs;
    const auto second = save(again, inbox.id);
    EXPECT_TRUE(second.newMessages.isEmpty());
    EXPECT_EQ(rows(), 200);
    EXPECT_TRUE(logs.matching({u"规则未加载"_qs}).isEmpty()) << "known mail skips the rules";
    EXPECT_TRUE(logs.contains(u"✅ [EmailStore] 后台保存了 200 封邮件到数据库（已应用规则引擎）"_qs));

    const auto check = [&](const QList<EmailMessage>& list, const QString& subject) {
        ASSERT_EQ(list.size(), 200);
        QSet<QUuid> ids;
        for (const EmailMessage& m : list)
            ids.insert(m.id);
        QSet<QUuid> storedIds;
        for (const EmailMessage& m : stored)
            storedIds.insert(m.id);
        EXPECT_EQ(ids, storedIds) << "the published list carries the stored ids";
        const EmailMessage* r = byUid(list, 10);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->id, read.id);
        EXPECT_TRUE(r->isRead && r->isStarred);
        EXPECT_EQ(r->tags, QList<QString>{u"订阅"_qs});
        EXPECT_EQ(r->aiSummary, u"摘要"_qs);
        EXPECT_EQ(r->aiPriority, EmailPriority::high);
        EXPECT_EQ(r->textBody, u"正文已下载"_qs);
        EXPECT_TRUE(r->isBodyLoaded);
        EXPECT_EQ(r->bodyCachedAt, at(1800000000));
        EXPECT_EQ(r->subject, subject) << "headers come from the server";
        const EmailMessage* s = byUid(list, 20);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->isSpam && s->isDeleted && s->hasBeenReplied);
        EXPECT_FALSE(byUid(list, 30)->isRead);
    };
    check(store->messagesOf(inbox.id), u"新的主题"_qs);

    // A new store on the same file, with nothing of the folder in memory,
    // finds them in the file.
    reopen();
    ASSERT_TRUE(store->messagesOf(inbox.id).isEmpty());
    const auto third = save(headers(account, inbox, 1, 200), inbox.id);
    EXPECT_TRUE(third.newMessages.isEmpty());
    EXPECT_EQ(rows(), 200);
    check(store->messagesOf(inbox.id), u"主题 10"_qs);
    EXPECT_TRUE(newestFirst(store->messagesOf(inbox.id)));

    // And shows them: the first page, then the rest.
    reopen();
    EXPECT_EQ(load(inbox.id), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(inbox.id).size() == 200; }, kWait));
    check(store->messagesOf(inbox.id), u"主题 10"_qs);
}

TEST_F(StoreTest, KnownMailIsFoundBeyondThePagesInMemory)
{
    open();
    const EmailAccount account = makeAccount(u"many@example.com"_qs);
    addAccount(account);
    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    save(headers(account, inbox, 1, 1100), inbox.id);
    reopen();
    // The preload brought the newest 100, then the rest of the first 1000.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(inbox.id).size() == 1000; }, kWait));
    ASSERT_FALSE(byUid(store->messagesOf(inbox.id), 50)) << "the oldest 100 are not in memory";

    QList<EmailMessage> refetch = headers(account, inbox, 1, 100) + headers(account, inbox, 1001, 100);
    refetch.append(makeHeader(account.id, inbox.id, 5000, 1900000000));
    const auto report = save(refetch, inbox.id);
    ASSERT_EQ(report.newMessages.size(), 1);
    EXPECT_EQ(report.newMessages.first().uid, 5000u);
    EXPECT_EQ(rows(), 1101);
    const QList<EmailMessage> list = store->messagesOf(inbox.id);
    EXPECT_EQ(list.size(), 1101);
    QSet<QUuid> ids;
    for (const EmailMessage& m : list)
        ids.insert(m.id);
    EXPECT_EQ(ids.size(), list.size()) << "no message twice";
    EXPECT_EQ(list.first().uid, 5000u);
    EXPECT_TRUE(newestFirst(list));

    // A small batch is looked up message by message.
    reopen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(inbox.id).size() == 1000; }, kWait));
    const auto few = save(headers(account, inbox, 1, 10), inbox.id);
    EXPECT_TRUE(few.newMessages.isEmpty());
    EXPECT_EQ(rows(), 1101);
    EXPECT_EQ(store->messagesOf(inbox.id).size(), 1010);
}

TEST_F(StoreTest, ASortThatEndsAfterAnUpdateKeepsTheUpdate)
{
    open();
    const EmailAccount account = makeAccount(u"race@example.com"_qs);
    addAccount(account);
    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    save(headers(account, inbox, 1, 50), inbox.id);

    // All known: the merge runs at once and the sort is under way when the
    // user stars a message.
    const qsizetype before = writes->count();
    bool reported = false;
    store->saveMessages(headers(account, inbox, 1, 50), inbox.id, store.get(),
                        [&](EmailStore::SaveReport) { reported = true; });
    EmailMessage starred = *byUid(store->messagesOf(inbox.id), 7);
    starred.isStarred = true;
    store->updateMessage(starred);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported && writes->count() >= before + 2; }, kWait));
    EXPECT_TRUE(byUid(store->messagesOf(inbox.id), 7)->isStarred);
    EXPECT_EQ(store->messagesOf(inbox.id).size(), 50);
    EXPECT_EQ(sqliteShell(file, u"SELECT is_starred FROM email_messages WHERE uid = 7;"_qs), u"1"_qs);
}

// The store edits its lists in place and lets replaced ones go on a
// worker: a copy someone took before (as the mail screen's background jobs
// do) must stay exactly as it was, and the store's own list must be whole.
TEST_F(StoreTest, ACopyTakenBeforeASaveOrAPageStaysAsItWas)
{
    open();
    const EmailAccount account = makeAccount(u"copies@example.com"_qs);
    addAccount(account);
    const EmailFolder big = saveFolder(makeFolder(account.id, u"Big"_qs));
    save(headers(account, big, 1, 1500), big.id);
    const QList<EmailMessage> before = store->messagesOf(big.id);
    ASSERT_EQ(before.size(), 1500);

    QList<EmailMessage> refetched = headers(account, big, 1, 1600);
    for (EmailMessage& m : refetched)
        m.subject = u"新主题"_qs;
    save(refetched, big.id);
    const QList<EmailMessage> after = store->messagesOf(big.id);
    ASSERT_EQ(after.size(), 1600);
    EXPECT_TRUE(newestFirst(after));
    EXPECT_EQ(byUid(after, 3)->subject, u"新主题"_qs);
    EXPECT_EQ(byUid(after, 3)->id, byUid(before, 3)->id);
    EXPECT_EQ(before.size(), 1500);
    EXPECT_EQ(byUid(before, 3)->subject, u"主题 3"_qs);
    EXPECT_TRUE(newestFirst(before));

    // Paged back in from the database while a copy of the first page is held.
    reopen();
    ASSERT_EQ(load(big.id), 100);
    const QList<EmailMessage> firstPage = store->messagesOf(big.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(big.id).size() == 1000; }, kWait));
    EXPECT_EQ(load(big.id, true), 1500);
    EXPECT_EQ(load(big.id, true), 1600);
    EXPECT_EQ(firstPage.size(), 100);
    EXPECT_EQ(firstPage.first().uid, 1600u);
    const QList<EmailMessage> paged = store->messagesOf(big.id);
    EXPECT_TRUE(newestFirst(paged));
    QSet<QUuid> ids;
    for (const EmailMessage& m : paged)
        ids.insert(m.id);
    EXPECT_EQ(ids.size(), 1600);
}

TEST_F(StoreTest, FoldersPageByHundredsInTheBackground)
{
    open();
    const EmailAccount account = makeAccount(u"pages@example.com"_qs);
    addAccount(account);
    const EmailFolder big = saveFolder(makeFolder(account.id, u"Big"_qs));
    const EmailFolder hundred = saveFolder(makeFolder(account.id, u"Hundred"_qs));
    save(headers(account, big, 1, 250), big.id);
    save(headers(account, hundred, 1, 100), hundred.id);
    reopen();
    ASSERT_TRUE(store->messagesOf(big.id).isEmpty()) << "custom folders are not preloaded";

    logs.clear();
    QSignalSpy changes(store.get(), &EmailStore::changed);
    ASSERT_EQ(load(big.id), 100);
    EXPECT_EQ(store->messagesOf(big.id).first().uid, 250u);
    EXPECT_EQ(
        logs.matching(
                {u"📦 [EmailStore] 加载完成: 100 封邮件，数据库总数: 250，已加载: 100，还有更多: true，耗时: "_qs})
            .size(),
        1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(big.id).size() == 250; }, kWait));
    EXPECT_TRUE(logs.contains(u"📦 [EmailStore] 后台加载完成，新增: 150 封邮件"_qs));
    EXPECT_TRUE(newestFirst(store->messagesOf(big.id)));
    EXPECT_GE(changes.count(), 1);

    load(big.id, true);
    EXPECT_EQ(store->messagesOf(big.id).size(), 250);
    EXPECT_EQ(logs.matching({u"加载完成: 0 封邮件，数据库总数: 250，已加载: 250，还有更多: false"_qs}).size(),
              1);
    load(big.id);
    EXPECT_TRUE(logs.contains(u"📦 [EmailStore] 文件夹 "_qs + EmailRowCoding::uuidText(big.id) +
                              u" 已有缓存 250 封邮件，跳过加载"_qs));

    logs.clear();
    load(hundred.id);
    EXPECT_EQ(store->messagesOf(hundred.id).size(), 100);
    load(QUuid::createUuid(), true);
    EXPECT_TRUE(logs.matching({u"后台加载完成"_qs}).isEmpty()) << "exactly 100 starts no background read";
}

// Once a read has found no more, paging on in the folder reads nothing
// from the database: every write since went through the held list. A row
// written without it (a message moved in that the list lacks, a draft)
// makes the next page read the database again, and bring that row.
TEST_F(StoreTest, PagingOnInAFolderHeldWholeReadsTheDatabaseAgainOnlyAfterARowItLacks)
{
    open();
    const EmailAccount account = makeAccount(u"whole@example.com"_qs);
    addAccount(account);
    const EmailFolder box = saveFolder(makeFolder(account.id, u"Box"_qs));
    const EmailFolder other = saveFolder(makeFolder(account.id, u"Other"_qs));
    save(headers(account, box, 1, 120), box.id);
    // Older than every message of the box.
    save({makeHeader(account.id, other.id, 500, 1700000000 - 60)}, other.id);
    reopen();
    ASSERT_EQ(load(other.id), 1);
    ASSERT_EQ(load(box.id), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(box.id).size() == 120; }, kWait));

    const QString read = u"📦 [EmailStore] 加载完成: "_qs;
    const QString skipped =
        u"📦 [EmailStore] 文件夹 "_qs + EmailRowCoding::uuidText(box.id) + u" 已有缓存 "_qs;
    logs.clear();
    EXPECT_EQ(load(box.id, true), 120);
    EXPECT_EQ(logs.matching({read}).size(), 1) << "the first page on finds the end";
    // A save goes through the list: still nothing to read.
    save(headers(account, box, 121, 5), box.id);
    EXPECT_EQ(load(box.id, true), 125);
    EXPECT_EQ(logs.matching({read}).size(), 1);
    EXPECT_EQ(logs.matching({skipped}).size(), 1);

    // Moved in without the list having it: the next page reads it.
    EmailMessage moved = store->messagesOf(other.id).first();
    moved.folderId = box.id;
    update(moved);
    EXPECT_EQ(load(box.id, true), 126);
    EXPECT_EQ(logs.matching({read}).size(), 2);
    ASSERT_NE(byUid(store->messagesOf(box.id), 500), nullptr);

    // So does a draft saved into the folder.
    EXPECT_EQ(load(box.id, true), 126);
    EXPECT_EQ(logs.matching({read}).size(), 2);
    EmailMessage draft = makeHeader(account.id, box.id, 900, 1700000000 - 120);
    draft.uid.reset();
    draft.isDraft = true;
    std::optional<DbOutcome> drafted;
    store->saveDraft(draft, store.get(), [&](DbOutcome r) { drafted = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drafted.has_value(); }, kWait));
    ASSERT_TRUE(drafted->ok());
    EXPECT_EQ(load(box.id, true), 127);
    EXPECT_EQ(logs.matching({read}).size(), 3);
}

// Each page read right after the one before it continues from that page's
// last row; any other offset counts. Either way the folder comes in as the
// one query orders it, messages of the same date included.
TEST_F(StoreTest, PagesGiveTheQuerysRowsInItsOrderAcrossEqualDates)
{
    open();
    const EmailAccount account = makeAccount(u"keyset@example.com"_qs);
    addAccount(account);
    const EmailFolder folder = saveFolder(makeFolder(account.id, u"Archive"_qs));
    QList<EmailMessage> batch;
    for (int uid = 1; uid <= 1700; ++uid)
        batch.append(makeHeader(account.id, folder.id, quint32(uid), 1700000000 + (uid / 7) * 60));
    save(batch, folder.id);
    const QString folderText = EmailRowCoding::uuidText(folder.id);
    const auto inQueryOrder = [&] {
        return sqliteLines(file, QStringLiteral("SELECT id FROM email_messages WHERE folder_id = '%1' "
                                                "ORDER BY date DESC, id DESC;")
                                     .arg(folderText));
    };
    const auto held = [&] {
        QStringList ids;
        for (const EmailMessage& m : store->messagesOf(folder.id))
            ids << EmailRowCoding::uuidText(m.id);
        return ids;
    };

    reopen();
    ASSERT_EQ(load(folder.id), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(folder.id).size() == 1000; }, kWait));
    EXPECT_EQ(load(folder.id, true), 1500);
    EXPECT_EQ(load(folder.id, true), 1700);
    EXPECT_EQ(load(folder.id, true), 1700);
    EXPECT_EQ(held(), inQueryOrder());

    EXPECT_EQ(logs.matching({u"加载完成: 500 封邮件，数据库总数: 1700，已加载: 1500，还有更多: true"_qs}).size(), 1);
    EXPECT_EQ(logs.matching({u"加载完成: 200 封邮件，数据库总数: 1700，已加载: 1700，还有更多: false"_qs}).size(),
              1);
    // That page found the end: the one after it reads nothing.
    EXPECT_EQ(logs.matching({u"加载完成: 0 封邮件"_qs}).size(), 0);
    EXPECT_EQ(logs.matching({u" 已有缓存 1700 封邮件，跳过加载"_qs}).size(), 1);

    // New mail between two pages: the next page starts at its offset.
    reopen();
    ASSERT_EQ(load(folder.id), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(folder.id).size() == 1000; }, kWait));
    save({makeHeader(account.id, folder.id, 9000, 1800000000)}, folder.id);
    EXPECT_EQ(load(folder.id, true), 1501);
    EXPECT_EQ(load(folder.id, true), 1701);
    EXPECT_EQ(held(), inQueryOrder());

    // A row written beside the chain (a draft kept in the folder, older than
    // all) leaves the list as it was, and the next page still counts it.
    reopen();
    ASSERT_EQ(load(folder.id), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(folder.id).size() == 1000; }, kWait));
    EXPECT_EQ(load(folder.id, true), 1500); // of 1701, the new mail above included
    EmailMessage draft = makeHeader(account.id, folder.id, 0, 1600000000);
    draft.uid.reset();
    draft.isDraft = true;
    std::optional<DbOutcome> drafted;
    store->saveDraft(draft, store.get(), [&](DbOutcome r) { drafted = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drafted.has_value(); }, kWait));
    ASSERT_TRUE(drafted->ok());
    logs.clear();
    EXPECT_EQ(load(folder.id, true), 1702);
    EXPECT_EQ(logs.matching({u"加载完成: 202 封邮件，数据库总数: 1702，已加载: 1702，还有更多: false"_qs}).size(),
              1);
    EXPECT_EQ(held(), inQueryOrder());
}

TEST_F(StoreTest, DraftsSaveLoadAndDelete)
{
    open();
    const EmailAccount account = makeAccount(u"drafts@example.com"_qs);
    addAccount(account);
    EmailMessage draft = makeHeader(account.id, QUuid(), 0, 1700000000);
    draft.folderId.reset();
    draft.uid.reset();
    draft.isDraft = true;
    draft.subject = u"草稿"_qs;
    draft.textBody = u"还没写完"_qs;
    draft.cc = {{u"抄送"_qs, u"cc@example.com"_qs}};
    EmailAttachment plan;
    plan.id = QUuid::createUuid();
    plan.filename = u"plan.pdf"_qs;
    plan.mimeType = u"application/pdf"_qs;
    plan.size = 1234;
    plan.localPath = u"/tmp/plan.pdf"_qs;
    draft.attachments = {plan};

    std::optional<DbOutcome> saved;
    store->saveDraft(draft, store.get(), [&](DbOutcome r) { saved = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, kWait));
    ASSERT_TRUE(saved->ok());
    EXPECT_TRUE(
        logs.contains(u"✅ [EmailStore] 草稿已保存: 草稿, draftId="_qs + EmailRowCoding::uuidText(draft.id)));

    const auto loadDraft = [&](const QUuid& id) {
        bool done = false;
        std::optional<EmailMessage> found;
        store->loadDraft(id, store.get(), [&](std::optional<EmailMessage> m) {
            found = m;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWait));
        return found;
    };
    const auto loaded = loadDraft(draft.id);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isDraft);
    EXPECT_EQ(loaded->subject, draft.subject);
    EXPECT_EQ(loaded->textBody, draft.textBody);
    EXPECT_EQ(loaded->cc, draft.cc);
    ASSERT_EQ(loaded->attachments.size(), 1);
    EXPECT_EQ(loaded->attachments.first().localPath, plan.localPath);
    EXPECT_FALSE(loaded->uid);
    EXPECT_TRUE(store->messages().isEmpty()) << "drafts do not touch the lists";

    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    const EmailMessage fetched = headers(account, inbox, 1, 1).first();
    save({fetched}, inbox.id);
    EXPECT_FALSE(loadDraft(fetched.id)) << "not a draft";

    for (int i = 0; i < 2; ++i) {
        std::optional<DbOutcome> deleted;
        store->deleteDraft(draft.id, store.get(), [&](DbOutcome r) { deleted = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return deleted.has_value(); }, kWait));
        EXPECT_TRUE(deleted->ok());
    }
    EXPECT_EQ(logs.matching({u"✅ [EmailStore] 草稿已删除: draftId="_qs + EmailRowCoding::uuidText(draft.id)})
                  .size(),
              2);
    EXPECT_FALSE(loadDraft(draft.id));
    EXPECT_EQ(sqliteShell(file, u"SELECT COUNT(*) FROM email_attachments;"_qs), u"0"_qs);
    EXPECT_EQ(rows(), 1);
}

TEST_F(StoreTest, StartUpRepairsGmailAccounts)
{
    open();
    EmailAccount repair = makeAccount(u"a@gmail.com"_qs, 1700000001);
    repair.serviceType = EmailServiceType::gmail;
    repair.smtpHost = u"smtp.gmail.com"_qs;
    repair.smtpPort = 587;
    repair.smtpEncryption = EmailEncryption::startTLS;
    EmailAccount refused = repair;
    refused.id = QUuid::createUuid();
    refused.emailAddress = u"refused@gmail.com"_qs;
    refused.createdAt = at(1700000002);
    EmailAccount already = repair;
    already.id = QUuid::createUuid();
    already.emailAddress = u"b@gmail.com"_qs;
    already.smtpPort = 465;
    EmailAccount otherCase = repair;
    otherCase.id = QUuid::createUuid();
    otherCase.emailAddress = u"c@gmail.com"_qs;
    otherCase.smtpHost = u"SMTP.gmail.com"_qs;
    EmailAccount custom = repair;
    custom.id = QUuid::createUuid();
    custom.emailAddress = u"d@example.com"_qs;
    custom.serviceType = EmailServiceType::custom;
    for (const EmailAccount& a : {repair, refused, already, otherCase, custom})
        addAccount(a);
    close();
    // The file refuses to change one of them.
    sqliteShell(file,
                QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON email_accounts WHEN old.id = '%1' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                    .arg(EmailRowCoding::uuidText(refused.id)));
    logs.clear();
    open();
    EXPECT_TRUE(logs.contains(u"🔧 [EmailStore] 需要迁移的账号数量: 2"_qs));
    EXPECT_EQ(logs.matching({u"❌ [EmailStore] Gmail 账号迁移失败: "_qs}).size(), 1);
    EXPECT_TRUE(logs.contains(u"✅ [EmailStore] Gmail 账号 SMTP 配置已迁移: a@gmail.com -> 465+SSL"_qs));
    EXPECT_TRUE(
        logs.contains(u"🔧 [EmailStore] 发现需要迁移的 Gmail 账号: a@gmail.com (当前: 587+startTLS)"_qs));
    EXPECT_EQ(logs.matching({u"账号列表已重新加载"_qs}).size(), 1);
    const auto smtp = [&](const EmailAccount& a) {
        return sqliteShell(
            file, QStringLiteral("SELECT smtp_port, smtp_encryption FROM email_accounts WHERE id = '%1';")
                      .arg(EmailRowCoding::uuidText(a.id)));
    };
    EXPECT_EQ(smtp(repair), u"465|ssl"_qs);
    EXPECT_EQ(smtp(refused), u"587|startTLS"_qs);
    EXPECT_EQ(smtp(already), u"465|startTLS"_qs);
    EXPECT_EQ(smtp(otherCase), u"587|startTLS"_qs);
    EXPECT_EQ(smtp(custom), u"587|startTLS"_qs);
    for (const EmailAccount& a : store->accounts()) {
        if (a.id == repair.id) {
            EXPECT_EQ(a.smtpPort, 465);
        }
    }
}

TEST_F(StoreTest, ThePreloadTakesEightImportantFoldersInOrder)
{
    open();
    EmailAccount first = makeAccount(u"first@example.com"_qs, 1700000000);
    first.isDefault = true;
    const EmailAccount second = makeAccount(u"second@example.com"_qs, 1700000100);
    addAccount(first);
    addAccount(second);
    using T = EmailFolderType;
    const QList<std::pair<const EmailAccount*, std::pair<QString, T>>> made{
        {&first, {u"Trash"_qs, T::trash}},     {&first, {u"INBOX"_qs, T::inbox}},
        {&first, {u"Archive"_qs, T::archive}}, {&first, {u"Notes"_qs, T::custom}},
        {&first, {u"Sent"_qs, T::sent}},       {&second, {u"Junk"_qs, T::spam}},
        {&second, {u"INBOX"_qs, T::inbox}},    {&second, {u"Inbox2"_qs, T::inbox}},
        {&second, {u"Drafts"_qs, T::drafts}},  {&second, {u"Sent"_qs, T::sent}},
        {&second, {u"Bin"_qs, T::trash}},
    };
    for (const auto& [account, folder] : made) {
        const EmailFolder f = saveFolder(makeFolder(account->id, folder.first, folder.second));
        save(headers(*account, f, 1, 3), f.id);
    }
    logs.clear();
    reopen();
    EXPECT_TRUE(logs.contains(u"📦 [EmailStore] 需要预加载 9 个重要文件夹"_qs));
    EXPECT_EQ(logs.matching({u"📦 [EmailStore] 预加载 ["_qs}),
              (QStringList{
                  u"📦 [EmailStore] 预加载 [1/8]: INBOX (inbox)"_qs,
                  u"📦 [EmailStore] 预加载 [2/8]: INBOX (inbox)"_qs,
                  u"📦 [EmailStore] 预加载 [3/8]: Inbox2 (inbox)"_qs,
                  u"📦 [EmailStore] 预加载 [4/8]: Junk (spam)"_qs,
                  u"📦 [EmailStore] 预加载 [5/8]: Sent (sent)"_qs,
                  u"📦 [EmailStore] 预加载 [6/8]: Sent (sent)"_qs,
                  u"📦 [EmailStore] 预加载 [7/8]: Drafts (drafts)"_qs,
                  u"📦 [EmailStore] 预加载 [8/8]: Trash (trash)"_qs,
              }));
    EXPECT_EQ(logs.matching({u"邮件缓存预加载完成，总计: 24封，耗时: "_qs}).size(), 1);
    qsizetype folders = 0;
    for (const auto& list : store->messages())
        folders += list.isEmpty() ? 0 : 1;
    EXPECT_EQ(folders, 8);
}

TEST_F(StoreTest, SaveFolderMergesByPathAlsoBeforeTheFoldersLoad)
{
    open();
    const EmailAccount account = makeAccount(u"folders@example.com"_qs);
    addAccount(account);
    EmailFolder stored = makeFolder(account.id, u"Inbox"_qs, EmailFolderType::custom);
    stored = saveFolder(stored);

    EmailFolder listed = makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox);
    listed.unreadCount = 4;
    listed.totalCount = 40;
    const EmailFolder merged = saveFolder(listed);
    EXPECT_EQ(merged.id, stored.id);
    EXPECT_EQ(merged.path, u"Inbox"_qs);
    EXPECT_EQ(merged.name, u"INBOX"_qs);
    EXPECT_EQ(merged.type, EmailFolderType::inbox);
    EXPECT_EQ(merged.totalCount, 40);
    ASSERT_EQ(store->folders().value(account.id).size(), 1);
    // The badge counts held mail, not what the listing said.
    EXPECT_EQ(store->folders().value(account.id).first().unreadCount, 0);

    // A new store asked before its folder load finished looks in the file.
    close();
    db = std::make_unique<EmailDatabase>(folder);
    store = std::make_unique<EmailStore>(*db, credentials, *rules);
    QSignalSpy preloaded(store.get(), &EmailStore::preloadFinished);
    ASSERT_TRUE(store->folders().isEmpty());
    std::optional<tarno::Result<EmailFolder, EmailDatabaseError>> r;
    store->saveFolder(makeFolder(account.id, u"inbox"_qs, EmailFolderType::inbox), store.get(),
                      [&](tarno::Result<EmailFolder, EmailDatabaseError> o) { r.emplace(o); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, kWait));
    ASSERT_TRUE(r->ok());
    EXPECT_EQ(r->value().id, stored.id);
    EXPECT_EQ(sqliteShell(file, u"SELECT COUNT(*) FROM email_folders;"_qs), u"1"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preloaded.count() > 0; }, kWait));
}

TEST_F(StoreTest, AFolderCountsItsUnreadHeldMessages)
{
    open();
    const EmailAccount account = makeAccount(u"unread@example.com"_qs);
    addAccount(account);
    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    const EmailFolder work = saveFolder(makeFolder(account.id, u"Work"_qs, EmailFolderType::custom));
    auto unread = [&](const EmailFolder& f) -> qint64 {
        for (const EmailFolder& held : store->folders().value(account.id)) {
            if (held.id == f.id)
                return held.unreadCount;
        }
        return -1;
    };
    EXPECT_EQ(unread(inbox), 0);

    save(headers(account, inbox, 1, 5), inbox.id);
    save(headers(account, work, 1, 2), work.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread(inbox) == 5 && unread(work) == 2; }, kWait))
        << unread(inbox) << " " << unread(work);

    // Reading one and deleting another lower the count; the other folder keeps its own.
    const QList<EmailMessage> held = store->messagesOf(inbox.id);
    EmailMessage read = *byUid(held, 1);
    read.isRead = true;
    update(read);
    EmailMessage deleted = *byUid(held, 2);
    deleted.isDeleted = true;
    update(deleted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread(inbox) == 3; }, kWait)) << unread(inbox);
    EXPECT_EQ(unread(work), 2);

    // A listing of the same folder (it carries no count) keeps the badge,
    // and so does a new start.
    saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    EXPECT_EQ(unread(inbox), 3);
    reopen();
    EXPECT_EQ(unread(inbox), 3);
    EXPECT_EQ(unread(work), 2);
}

// Unseen messages the server named beyond those held count in the badge,
// once: a held one is counted by its own flag.
TEST_F(StoreTest, TheBadgeAddsTheServersUnseenMessagesNotHeld)
{
    open();
    const EmailAccount account = makeAccount(u"badge@example.com"_qs);
    addAccount(account);
    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    auto unread = [&]() -> qint64 {
        const QList<EmailFolder> folders = store->folders().value(account.id);
        return folders.isEmpty() ? -1 : folders.first().unreadCount;
    };
    QList<EmailMessage> held = headers(account, inbox, 11, 10); // uids 11..20
    for (EmailMessage& m : held)
        m.isRead = m.uid.value() % 2 == 0;
    save(held, inbox.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread() == 5; }, kWait)) << unread();

    // The server: 3, 5 and 8 unseen below what is held, and the held 11, 13.
    store->setServerUnseen(inbox.id, {3, 5, 8, 11, 13});
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread() == 8; }, kWait)) << unread();
    // Once uid 5 is held (unread), it is counted once.
    save(headers(account, inbox, 5, 1), inbox.id);
    QTest::qWait(200);
    EXPECT_EQ(unread(), 8);
}

// A later fetch brings the server's flags onto stored messages, except
// where the user changed them after that fetch was asked.
TEST_F(StoreTest, RefetchedFlagsWinUnlessChangedHereSince)
{
    open();
    const EmailAccount account = makeAccount(u"flags@example.com"_qs);
    addAccount(account);
    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    save(headers(account, inbox, 1, 4), inbox.id);

    const QDateTime beforeChange = QDateTime::currentDateTimeUtc().addSecs(-60);
    EmailMessage starred = *byUid(store->messagesOf(inbox.id), 2);
    starred.isStarred = true;
    update(starred);

    struct Case
    {
        quint32 uid;
        bool serverRead;
        bool serverStarred;
        std::optional<QDateTime> askedAt;
        bool read;
        bool star;
    };
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(60);
    const std::vector<Case> cases{
        {1, true, true, beforeChange, true, true},   // untouched here: the server's
        {2, false, false, beforeChange, false, true}, // starred here after the fetch was asked: kept
        {3, true, false, std::nullopt, false, false}, // headers without flags change nothing
    };
    QList<EmailMessage> batch;
    for (const Case& c : cases) {
        EmailMessage m = makeHeader(account.id, inbox.id, c.uid, 1700000000 + int(c.uid) * 60);
        m.isRead = c.serverRead;
        m.isStarred = c.serverStarred;
        m.serverFlagsAt = c.askedAt;
        batch.append(m);
    }
    save(batch, inbox.id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        const EmailMessage* m = byUid(store->messagesOf(inbox.id), c.uid);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->isRead, c.read);
        EXPECT_EQ(m->isStarred, c.star);
    }
    // A fetch asked after the change: the server has it by then.
    EmailMessage after = makeHeader(account.id, inbox.id, 2, 1700000000 + 120);
    after.serverFlagsAt = later;
    save({after}, inbox.id);
    EXPECT_FALSE(byUid(store->messagesOf(inbox.id), 2)->isStarred);
    reopen();
    load(inbox.id);
    ASSERT_TRUE(byUid(store->messagesOf(inbox.id), 1));
    EXPECT_TRUE(byUid(store->messagesOf(inbox.id), 1)->isRead);
    EXPECT_TRUE(byUid(store->messagesOf(inbox.id), 1)->isStarred);
}

TEST_F(StoreTest, AccountsAddUpdateDeleteAndTheDefault)
{
    open();
    EmailAccount off = makeAccount(u"off@example.com"_qs, 1700000300);
    off.isDefault = true;
    off.isEnabled = false;
    const EmailAccount plain = makeAccount(u"plain@example.com"_qs, 1700000200);
    addAccount(off);
    addAccount(plain);
    ASSERT_EQ(store->accounts().size(), 2);
    EXPECT_EQ(store->accounts().first().id, off.id) << "default accounts first";
    EXPECT_FALSE(store->defaultAccount()) << "a disabled default does not count";

    EmailAccount d1 = makeAccount(u"d1@example.com"_qs, 1700000100);
    d1.isDefault = true;
    EmailAccount d2 = makeAccount(u"d2@example.com"_qs, 1700000400);
    d2.isDefault = true;
    addAccount(d1);
    addAccount(d2);
    ASSERT_TRUE(store->defaultAccount());
    EXPECT_EQ(store->defaultAccount()->id, d2.id) << "the newest of the enabled defaults comes first";

    const EmailFolder inbox = saveFolder(makeFolder(plain.id, u"INBOX"_qs, EmailFolderType::inbox));
    save(headers(plain, inbox, 1, 3), inbox.id);
    credentials.items.insert(plain.id, u"secret"_qs);

    std::optional<DbOutcome> updated;
    EmailAccount renamed = plain;
    renamed.displayName = u"改名"_qs;
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    store->updateAccount(renamed, store.get(), [&](DbOutcome r) { updated = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return updated.has_value(); }, kWait));
    for (const EmailAccount& a : store->accounts()) {
        if (a.id == plain.id) {
            EXPECT_EQ(a.displayName, u"改名"_qs);
            EXPECT_GE(a.updatedAt, before);
        }
    }
    EXPECT_EQ(rows(), 3) << "updating an account keeps its messages";

    // A delete that the file refuses keeps the password.
    sqliteShell(
        file,
        u"CREATE TRIGGER keep BEFORE DELETE ON email_accounts BEGIN SELECT RAISE(ABORT, 'kept'); END;"_qs);
    std::optional<DbOutcome> refused;
    store->deleteAccount(plain, store.get(), [&](DbOutcome r) { refused = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.has_value(); }, kWait));
    EXPECT_FALSE(refused->ok());
    EXPECT_TRUE(credentials.items.contains(plain.id));
    EXPECT_FALSE(credentials.calls.contains(u"delete "_qs + plain.id.toString(QUuid::WithoutBraces)));

    sqliteShell(file, u"DROP TRIGGER keep;"_qs);
    std::optional<DbOutcome> deleted;
    store->deleteAccount(plain, store.get(), [&](DbOutcome r) { deleted = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return deleted.has_value(); }, kWait));
    ASSERT_TRUE(deleted->ok());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !credentials.items.contains(plain.id); }, kWait));
    EXPECT_EQ(store->accounts().size(), 3);
    EXPECT_TRUE(store->folders().contains(plain.id)) << "folders stay until the next folder load";
    EXPECT_EQ(rows(), 0) << "the messages went with the account";
}

TEST_F(StoreTest, AnUnreadableRowIsSkippedNotTheWholeList)
{
    open();
    const EmailAccount account = makeAccount(u"good@example.com"_qs);
    addAccount(account);
    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    save(headers(account, inbox, 1, 5), inbox.id);
    close();
    const QString a = EmailRowCoding::uuidText(account.id);
    const QString f = EmailRowCoding::uuidText(inbox.id);
    sqliteShell(
        file,
        QStringLiteral(
            "INSERT INTO email_accounts (id, email_address, service_type, imap_host, imap_port, "
            "imap_encryption, smtp_host, smtp_port, smtp_encryption, created_at, updated_at) VALUES "
            "('broken', 'x', 'Gmail', 'h', 1, 'ssl', 'h', 1, 'ssl', 0, 0);"
            "INSERT INTO email_folders (id, account_id, name, type, path) VALUES ('bad', '%1', 'Bad', "
            "'custom', 'Bad');"
            "INSERT INTO email_messages (id, account_id, folder_id, subject, from_email, date, synced_at, "
            "updated_at) VALUES ('nope', '%1', '%2', 'bad', 'x', 1900000000, 0, 0);")
            .arg(a, f));
    const QString badAccountRow =
        sqliteShell(file, u"SELECT rowid FROM email_accounts WHERE id = 'broken';"_qs);
    logs.clear();
    open();
    ASSERT_EQ(store->accounts().size(), 1);
    EXPECT_EQ(store->accounts().first().id, account.id);
    EXPECT_EQ(store->folders().value(account.id).size(), 1);
    EXPECT_EQ(store->messagesOf(inbox.id).size(), 5);
    EXPECT_TRUE(logs.contains(u"⚠️ [EmailStore] 跳过无法读取的账号 (rowid="_qs + badAccountRow +
                              u"): invalidData"_qs));
    EXPECT_EQ(logs.matching({u"跳过无法读取的文件夹"_qs}).size(), 1);
    EXPECT_GE(logs.matching({u"跳过无法读取的邮件"_qs}).size(), 1);
    EXPECT_EQ(sqliteShell(file, u"SELECT COUNT(*) FROM email_accounts;"_qs), u"2"_qs)
        << "the row stays in the file";
}

// A batch the database refused (here: the disk is full) stays in memory and
// is written, as the folder holds it then, by the next save.
TEST_F(StoreTest, ABatchThatFailedToWriteIsWrittenByTheNextSave)
{
    open();
    const EmailAccount account = makeAccount(u"full@example.com"_qs);
    addAccount(account);
    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    auto limitPages = [&](const char* sql) {
        ASSERT_TRUE(writeNow(*db, [sql](SqliteConnection& c) { c.execute(QString::fromUtf8(sql)); }).ok());
    };
    // No page beyond the file's present size: the next write fails.
    limitPages("PRAGMA max_page_count = 1");
    const qsizetype before = writes->count();
    store->saveMessages(headers(account, inbox, 1, 60), inbox.id, store.get(), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes->count() > before; }, kWait));
    EXPECT_FALSE(writes->last().at(0).toBool());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(store->messagesOf(inbox.id).size(), 60);
    EXPECT_TRUE(logs.contains(u"⚠️ [EmailStore] 60 封邮件未保存，将在下次同步时重试"_qs));

    // Read meanwhile: the retry must write this, not the copy that failed.
    EmailMessage read = *byUid(store->messagesOf(inbox.id), 7);
    read.isRead = true;
    store->updateMessage(read);
    limitPages("PRAGMA max_page_count = 1073741823");
    save(headers(account, inbox, 61, 5), inbox.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 65; }, kWait)) << rows();
    EXPECT_TRUE(logs.contains(u"✅ [EmailStore] 已重新保存 60 封邮件"_qs));
    EXPECT_EQ(rows(u"WHERE uid = 7 AND is_read = 1"_qs), 1);

    reopen();
    EXPECT_EQ(load(inbox.id), 65) << "what the list showed is in the file";
}

TEST_F(StoreTest, UpdatingAMessageNotInMemoryStillWritesIt)
{
    open();
    const EmailAccount account = makeAccount(u"upd@example.com"_qs);
    addAccount(account);
    const EmailFolder inbox = saveFolder(makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox));
    save(headers(account, inbox, 1, 1), inbox.id);
    reopen();
    EmailMessage m = store->messagesOf(inbox.id).first();
    m.folderId = QUuid::createUuid(); // a folder that is not loaded
    m.isRead = true;
    update(m);
    EXPECT_EQ(
        logs.matching({u"⚠️ [EmailStore] 无法更新邮件（未找到）: 主题 1, folderId="_qs})
            .size(),
        1);
    EXPECT_EQ(sqliteShell(file, u"SELECT is_read, folder_id IS NULL FROM email_messages;"_qs), u"1|1"_qs);

    bool done = false;
    std::optional<EmailMessage> found;
    store->findMessage(account.id, inbox.id, 1, store.get(), [&](std::optional<EmailMessage> r) {
        found = r;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWait));
    EXPECT_TRUE(found) << "from memory";
}

} // namespace

namespace {

TEST_F(StoreTest, WithoutADatabaseEveryOperationFails)
{
    ASSERT_TRUE(QDir().mkpath(file)) << "the database path is a folder";
    open();
    EXPECT_TRUE(logs.contains(u"❌ [EmailStore] 加载账号失败: notInitialized"_qs));
    EXPECT_TRUE(logs.contains(u"❌ [EmailStore] 加载文件夹失败: notInitialized"_qs));
    const EmailAccount account = makeAccount(u"none@example.com"_qs);

    std::optional<DbOutcome> added, drafted;
    store->addAccount(account, store.get(), [&](DbOutcome r) { added = r; });
    EmailMessage draft = makeHeader(account.id, QUuid::createUuid(), 1, 1700000000);
    draft.isDraft = true;
    store->saveDraft(draft, store.get(), [&](DbOutcome r) { drafted = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return added && drafted; }, kWait));
    EXPECT_EQ(added->error().kind, EmailDatabaseError::Kind::notInitialized);
    EXPECT_EQ(drafted->error().kind, EmailDatabaseError::Kind::notInitialized);
    EXPECT_TRUE(store->accounts().isEmpty());

    const QUuid folderId = QUuid::createUuid();
    bool reported = false;
    store->saveMessages({makeHeader(account.id, folderId, 1, 1700000000)}, folderId, store.get(),
                        [&](EmailStore::SaveReport) { reported = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported && writes->count() == 1; }, kWait));
    EXPECT_FALSE(writes->first().at(0).toBool());
    EXPECT_TRUE(logs.contains(u"❌ [EmailStore] 后台保存邮件失败: notInitialized"_qs));
    EXPECT_EQ(store->messagesOf(folderId).size(), 1) << "the published list stays";
    EXPECT_EQ(load(QUuid::createUuid()), 0);
    EXPECT_TRUE(logs.contains(u"❌ [EmailStore] 加载邮件失败: notInitialized"_qs));
}

} // namespace
