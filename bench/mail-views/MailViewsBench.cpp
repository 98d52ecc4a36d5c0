// Mail screen timings: the mail screen opening a folder of 10,000 messages
// the store holds (its first painted rows, scrolling the list end to end)
// and mail bodies from selection to their applied height, with the memory
// left after 100 bodies in turn.
#include "../MailBench.h"
#include "../ProcStatus.h"
#include "mail/store/EmailMessage.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/MailBodyPage.h"
#include "mail/ui/MessageListModel.h"
#include "mail/ui/screens/EmailBodyWebView.h"
#include "mail/ui/screens/EmailView.h"
#include "mail/ui/screens/MailSidebarView.h"
#include "mail/ui/screens/MessageListPane.h"
#include "platform/Allocator.h"
#include "platform/Log.h"
#include "richtext/screens/WebEngineSetup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <memory>
#include <numeric>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::bench;
using namespace Qt::StringLiterals;

namespace {

double rssMiB()
{
    return procStatusMiB("VmRSS");
}

QList<EmailMessage> cachedMessages(const EmailFolder& folder, int count)
{
    QList<EmailMessage> messages;
    messages.reserve(count);
    // In UTC, as the database and the servers give them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        EmailMessage m;
        m.id = QUuid::createUuid();
        m.accountId = folder.accountId;
        m.folderId = folder.id;
        m.uid = quint32(i + 1);
        m.from.email = u"sender"_s + QString::number(i % 300) + u"@example.com"_s;
        if (i % 3)
            m.from.name = u"发件人 "_s + QString::number(i % 300);
        m.subject = u"季度报告与会议安排 第 "_s + QString::number(i) + u" 封，请在周五前回复确认"_s;
        m.preview = u"您好，附件是本季度的报告草稿，请查看其中的数字并在会议前给出意见。"_s;
        m.date = now.addSecs(-qint64(i) * 600);
        m.isRead = i % 4 != 0;
        m.hasAttachments = i % 5 == 0;
        m.syncedAt = m.updatedAt = now;
        messages.append(m);
    }
    return messages;
}

// A body of about `bytes` of HTML newsletter.
QString newsletter(qsizetype bytes)
{
    QString html = u"<html><head><title>News</title></head><body bgcolor=\"#eee\"><table width=\"600\">"_s;
    for (int i = 0; html.size() < bytes; ++i)
        html += u"<tr><td><h2>Story "_s + QString::number(i) +
                u"</h2><p>Some text of the story that runs over a line or two, with a "
                u"<a href=\"https://example.com/\">link</a> and <b>bold</b> words.</p></td></tr>"_s;
    return html + u"</table></body></html>"_s;
}

} // namespace

int main(int argc, char** argv)
{
    tarno::platform::tuneAllocator();
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-background-networking --disable-component-update";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    tarno::richtext::prepareWebEngine();
    QApplication app(argc, argv);

    if (!app.arguments().contains(u"--log"_s))
        setLogSink([](const QString&) {});

    // The mail services over a fresh database holding one folder of 10,000.
    const QString data =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/tarno-mail-views-bench"_s;
    QDir(data).removeRecursively();
    QDir().mkpath(data + u"/db"_s);
    BenchPasswords passwords;
    MailServices mail(data, passwords);
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.displayName = u"bench"_s;
    account.emailAddress = u"bench@localhost"_s;
    account.imapHost = u"127.0.0.1"_s;
    account.imapPort = closedPort();
    account.imapEncryption = EmailEncryption::none;
    account.createdAt = account.updatedAt = QDateTime::currentDateTime();
    mail.addAccount(account);
    EmailFolder inbox;
    inbox.id = QUuid::createUuid();
    inbox.accountId = account.id;
    inbox.name = inbox.path = u"INBOX"_s;
    inbox.type = EmailFolderType::inbox;
    mail.saveFolder(inbox);
    // An empty folder shown before the timed selection, so the list changes.
    EmailFolder archive = inbox;
    archive.id = QUuid::createUuid();
    archive.name = archive.path = u"Archive"_s;
    archive.type = EmailFolderType::archive;
    mail.saveFolder(archive);
    mail.saveMessages(cachedMessages(inbox, 10000), inbox.id);

    // The screen, its avatars answered by no one.
    MailBackgroundSync background(mail.store, mail.service, mail.notifications, mail.autoReplies, mail.prefs, {});
    auto view = std::make_unique<EmailView>(
        std::make_unique<EmailViewModel>(mail.store, mail.service, mail.ai, mail.notifications,
                                         background, mail.prefs, mail.images, EmailViewModel::Clock()),
        mail.images, [](const QString&, int, QObject*, auto) {});
    view->resize(1400, 800);
    view->show();
    EmailViewModel& vm = view->viewModel();
    QListView* list = view->listPane()->listView();
    runUntil([&] { return vm.selectedAccountId() && vm.folders().size() == 2; });
    spin(500);
    vm.selectFolder(archive);
    runUntil([&] { return list->model()->rowCount() == 0 && !vm.isLoading(); });
    spin(500);

    struct FirstPaint final : QObject
    {
        const QAbstractItemModel* model = nullptr;
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && model->rowCount() > 0)
                painted = true;
            return false;
        }
    } firstPaint;
    firstPaint.model = list->model();
    list->viewport()->installEventFilter(&firstPaint);
    // Selecting the folder, as the sidebar does, to its first painted rows.
    QElapsedTimer clock;
    clock.start();
    vm.selectFolder(inbox);
    runUntil([&] { return firstPaint.painted; });
    std::printf("list_show_ms %.1f\n", clock.nsecsElapsed() / 1e6);
    list->viewport()->removeEventFilter(&firstPaint);
    // The view model pages the folder: load every page before scrolling.
    runUntil([&] { return !vm.isLoading(); });
    // Every page also asks the account's closed port, whose error says
    // nothing of the paging: it is cleared each round, and the paging ends
    // when a page brings no row.
    while (vm.hasMoreMessages()) {
        const int before = list->model()->rowCount();
        vm.setErrorMessage(std::nullopt);
        vm.loadMoreMessages();
        if (!runUntil([&] { return !vm.isLoadingMore(); }) || list->model()->rowCount() == before)
            break;
    }
    vm.setErrorMessage(std::nullopt);
    spin(500);
    std::printf("scroll_rows %d\n", list->model()->rowCount());

    // Scrolling end to end, a frame per step, each step timed to its paint.
    // What happened in a frame, for the slowest ones: list updates from the
    // view model, rows the model changed, time in painting.
    struct FrameWork
    {
        int listUpdates = 0;
        int changedRows = 0;
        double paintMs = 0;
        // The GUI thread's own CPU time in the frame: far below the frame's
        // time when the machine gave the thread no processor.
        double cpuMs = 0;
    } work;
    const auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    QObject::connect(&vm, &EmailViewModel::messagesChanged, &vm, [&work] { ++work.listUpdates; });
    QObject::connect(list->model(), &QAbstractItemModel::dataChanged, &vm,
                     [&work](const QModelIndex& a, const QModelIndex& b) { work.changedRows += b.row() - a.row() + 1; });
    QScrollBar* bar = list->verticalScrollBar();
    QList<double> frames;
    QList<std::pair<double, FrameWork>> slowest;
    double cpuMax = 0;
    for (int value = 0; value < bar->maximum(); value += 120) {
        work = {};
        const double cpuStart = threadCpuMs();
        QElapsedTimer frame;
        frame.start();
        bar->setValue(value);
        QElapsedTimer paint;
        paint.start();
        list->viewport()->repaint();
        work.paintMs = paint.nsecsElapsed() / 1e6;
        // The events of the frame (timers of the view model, queued updates)
        // belong to it as they would in the running program.
        QCoreApplication::processEvents();
        frames.append(frame.nsecsElapsed() / 1e6);
        work.cpuMs = threadCpuMs() - cpuStart;
        cpuMax = std::max(cpuMax, work.cpuMs);
        slowest.append({frames.last(), work});
        std::sort(slowest.begin(), slowest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (slowest.size() > 5)
            slowest.removeLast();
    }
    for (const auto& [ms, w] : slowest)
        std::fprintf(stderr, "slow frame %.1f ms (cpu %.1f ms): paint %.1f ms, list updates %d, rows changed %d\n", ms,
                     w.cpuMs, w.paintMs, w.listUpdates, w.changedRows);
    const double mean =
        std::accumulate(frames.begin(), frames.end(), 0.0) / std::max<qsizetype>(1, frames.size());
    std::printf("scroll_frame_ms_mean %.2f\nscroll_frame_ms_max %.2f\n", mean,
                frames.isEmpty() ? 0.0 : *std::max_element(frames.begin(), frames.end()));
    // The most processor time one frame took on the GUI thread: the list's
    // own work, whatever else the machine was doing.
    std::printf("scroll_frame_cpu_ms_max %.2f\n", cpuMax);
    view.reset();

    QWidget window;
    window.resize(1100, 760);
    auto* layout = new QVBoxLayout(&window);
    window.show();
    spin(200);

    // Bodies: warm the engine, then time selection to the applied height.
    auto* area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    layout->addWidget(area);
    const auto showBody = [&](const QString& html) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* body = new EmailBodyWebView(html, std::nullopt, false, content);
        column->addWidget(body);
        column->addStretch();
        bool applied = false;
        QObject::connect(body, &EmailBodyWebView::heightApplied, body, [&applied] { applied = true; });
        QElapsedTimer timer;
        timer.start();
        area->setWidget(content); // the previous body and its page go
        while (!applied && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return applied ? timer.nsecsElapsed() / 1e6 : -1.0;
    };
    showBody(newsletter(2000));
    std::printf("body_ms_10k %.1f\n", showBody(newsletter(10'000)));
    std::printf("body_ms_200k %.1f\n", showBody(newsletter(200'000)));
    std::printf("body_ms_3m %.1f\n", showBody(newsletter(3'000'000)));

    // The same 200 KB page in a bare web view of the default profile, for
    // comparison: what the engine itself takes to load and measure it.
    const auto bareBody = [&](const QString& html) {
        auto* bare = new QWebEngineView;
        bool measured = false;
        QObject::connect(bare, &QWebEngineView::loadFinished, bare, [&, bare](bool) {
            bare->page()->runJavaScript(u"document.documentElement.scrollHeight"_s,
                                        [&measured](const QVariant&) { measured = true; });
        });
        QElapsedTimer timer;
        timer.start();
        area->setWidget(bare);
        bare->setHtml(html);
        while (!measured && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return measured ? timer.nsecsElapsed() / 1e6 : -1.0;
    };
    bareBody(newsletter(2000));
    std::printf("bare_body_ms_200k %.1f\n", bareBody(newsletter(200'000)));
    std::printf("bare_page_ms_200k %.1f\n", bareBody(buildMailBodyPage(newsletter(200'000), false)));

    showBody(newsletter(20'000));
    spin(500);
    std::fprintf(stderr, "widgets before %d\n", int(QApplication::allWidgets().size()));
    const double before = rssMiB();
    for (int i = 0; i < 100; ++i) {
        showBody(newsletter(20'000 + i * 100));
        if (i % 25 == 24)
            std::fprintf(stderr, "growth after %d bodies: %.1f MiB\n", i + 1, rssMiB() - before);
    }
    // The engine hands freed memory back a little after the last page goes.
    spin(3000);
    std::printf("rss_growth_mib %.1f\n", rssMiB() - before);
    // The same with the last body closed: what the bodies left behind, without
    // the frames of the one still shown.
    area->setWidget(new QWidget);
    spin(3000);
    std::printf("rss_growth_after_close_mib %.1f\n", rssMiB() - before);
    std::fprintf(stderr, "widgets after %d\n", int(QApplication::allWidgets().size()));
    return 0;
}
