// Mail screen timings: the message list of 10,000 messages (its first
// painted rows, scrolling it end to end) and mail bodies from selection to
// their applied height, with the memory left after 100 bodies in turn.
#include "../ProcStatus.h"
#include "mail/store/EmailMessage.h"
#include "mail/ui/MessageListModel.h"
#include "mail/ui/screens/EmailBodyWebView.h"
#include "mail/ui/screens/MessageRowDelegate.h"
#include "richtext/screens/WebEngineSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace tarno::mail;
using namespace Qt::StringLiterals;

namespace {

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double rssMiB()
{
    return procStatusMiB("VmRSS");
}

QList<EmailMessage> cachedMessages(int count)
{
    QList<EmailMessage> messages;
    messages.reserve(count);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        EmailMessage m;
        m.id = QUuid::createUuid();
        m.from.email = u"sender"_s + QString::number(i % 300) + u"@example.com"_s;
        if (i % 3)
            m.from.name = u"发件人 "_s + QString::number(i % 300);
        m.subject = u"季度报告与会议安排 第 "_s + QString::number(i) + u" 封，请在周五前回复确认"_s;
        m.preview = u"您好，附件是本季度的报告草稿，请查看其中的数字并在会议前给出意见。"_s;
        m.date = now.addSecs(-qint64(i) * 600);
        m.isRead = i % 4 != 0;
        m.hasAttachments = i % 5 == 0;
        messages.append(m);
    }
    return messages;
}

// A body of about `bytes` of HTML newsletter.
QString newsletter(qsizetype bytes)
{
    QString html = u"<html><head><title>News</title></head><body bgcolor=\"#eee\"><table width=\"600\">"_s;
    for (int i = 0; html.size() < bytes; ++i)
        html += u"<tr><td><h2>Story "_s + QString::number(i)
                + u"</h2><p>Some text of the story that runs over a line or two, with a "
                  u"<a href=\"https://example.com/\">link</a> and <b>bold</b> words.</p></td></tr>"_s;
    return html + u"</table></body></html>"_s;
}

} // namespace

int main(int argc, char** argv)
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-background-networking --disable-component-update";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    tarno::richtext::prepareWebEngine();
    QApplication app(argc, argv);

    // The list.
    QWidget window;
    window.resize(1100, 760);
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListView(&window);
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto* delegate = new MessageRowDelegate(list, [](const QString&, int, QObject*, auto) {});
    list->setItemDelegate(delegate);
    auto* model = new MessageListModel(list);
    list->setModel(model);
    list->setFixedWidth(350);
    layout->addWidget(list);
    window.show();
    spin(200);

    struct FirstPaint final : QObject
    {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    } firstPaint;
    list->viewport()->installEventFilter(&firstPaint);
    const QList<EmailMessage> messages = cachedMessages(10000);
    QElapsedTimer clock;
    clock.start();
    model->setMessages(messages);
    while (!firstPaint.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::processEvents();
    std::printf("list_show_ms %.1f\n", clock.nsecsElapsed() / 1e6);
    list->viewport()->removeEventFilter(&firstPaint);

    // Scrolling end to end, a frame per step, each step timed to its paint.
    QScrollBar* bar = list->verticalScrollBar();
    QList<double> frames;
    for (int value = 0; value < bar->maximum(); value += 120) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(value);
        list->viewport()->repaint();
        frames.append(frame.nsecsElapsed() / 1e6);
    }
    const double mean = std::accumulate(frames.begin(), frames.end(), 0.0) / std::max<qsizetype>(1, frames.size());
    std::printf("scroll_frame_ms_mean %.2f\nscroll_frame_ms_max %.2f\n", mean,
                frames.isEmpty() ? 0.0 : *std::max_element(frames.begin(), frames.end()));
    delete list;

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
    std::fprintf(stderr, "widgets after %d\n", int(QApplication::allWidgets().size()));
    return 0;
}
