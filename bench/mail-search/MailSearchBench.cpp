// Times the mail search's pass over the loaded messages: 10,000 messages
// with 4 KB text bodies, three queries, several runs each. Prints one
// figure a line.
#include "../Verdict.h"

#include "mail/store/EmailMessage.h"
#include "mail/ui/EmailViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarno::mail;

namespace {

constexpr int kMessages = 10000;
constexpr int kBodyBytes = 4096;
// An odd number of runs, so that times[15 / 2], the eighth smallest, is a true median.
constexpr int kRuns = 15;

// Mixed Latin and Chinese words, so that lower-casing sees both.
QString filler(QRandomGenerator& random, int bytes)
{
    static const QStringList words = {
        QStringLiteral("meeting"), QStringLiteral("Quarterly"), QStringLiteral("report"),
        QStringLiteral("项目"),    QStringLiteral("进度"),      QStringLiteral("Budget"),
        QStringLiteral("review"),  QStringLiteral("客户"),      QStringLiteral("Schedule"),
        QStringLiteral("invoice"), QStringLiteral("附件"),      QStringLiteral("Thanks"),
    };
    QString text;
    // Counts UTF-8 bytes and stops after a whole word and its separator, so the text can run a few
    // bytes past the wanted size.
    while (text.toUtf8().size() < bytes) {
        text += words[random.bounded(words.size())];
        text += random.bounded(12) == 0 ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    return text;
}

QList<EmailMessage> loadedMessages()
{
    // The fixed seed yields the same body text on each start, which keeps figures from different
    // runs comparable.
    QRandomGenerator random(17);
    const QString body = filler(random, kBodyBytes);
    const QDateTime newest = QDateTime::currentDateTimeUtc();
    QList<EmailMessage> out;
    out.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        EmailMessage m;
        m.id = QUuid::createUuid();
        m.uid = quint32(i + 1);
        m.subject = QStringLiteral("Weekly status %1").arg(i);
        m.from = EmailContact{QStringLiteral("Colleague %1").arg(i % 97),
                              QStringLiteral("person%1@example.com").arg(i % 97)};
        // Dates fall by one minute a message, so the list is ordered newest first.
        m.date = newest.addSecs(-60 * i);
        // Each body its own copy, as the store holds them; the marks sit at
        // the end, so a hit still reads every field before the body.
        QString text = body;
        text.detach();
        // Indexes 0, 10, up to 9990 get the mark, which is 1,000 of 10,000 messages, the count the
        // second query expects.
        if (i % 10 == 0)
            text += QStringLiteral(" Needle");
        text += QStringLiteral(" everywhere");
        // 4,096 UTF-8 bytes hold at least 1,365 UTF-16 units, so the first 200 end well before the
        // marks and the preview does not contain them. A hit therefore has to come from the body.
        m.preview = text.left(200);
        m.textBody = text;
        out.append(std::move(m));
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QList<EmailMessage> messages = loadedMessages();
    std::printf("messages: %d, text body: %d bytes\n", kMessages, kBodyBytes);
    struct Query
    {
        const char* name;
        QString text;
        qsizetype expected;
    };
    // The queries differ in case from the marks in the bodies ("needle" against "Needle",
    // "EVERYWHERE" against "everywhere"), so the expected counts hold only if matching ignores
    // case. The first query occurs in no field and makes the pass look through all messages to the
    // end.
    const Query queries[] = {
        {"no hit", QStringLiteral("zebrafish"), 0},
        {"every tenth", QStringLiteral("needle"), kMessages / 10},
        {"every message", QStringLiteral("EVERYWHERE"), kMessages},
    };
    double worst = 0;
    QString worstName;
    for (const Query& q : queries) {
        std::vector<double> times;
        qsizetype hits = 0;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer timer;
            timer.start();
            hits = EmailViewModel::localSearchMatches(messages, q.text).size();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        // A wrong count ends the program before a time is printed for this query, because the
        // speed of a search with wrong results means nothing.
        if (hits != q.expected) {
            std::fprintf(stderr, "%s: %lld hits, expected %lld\n", q.name, static_cast<long long>(hits),
                         static_cast<long long>(q.expected));
            return 1;
        }
        std::printf("local pass, %s (%lld hits): median %.1f ms, max %.1f ms per run\n", q.name,
                    static_cast<long long>(hits), times[times.size() / 2], times.back());
        // Starting from 0 with >= makes the first query set the name in any case; on a tie the
        // later query is named.
        if (times.back() >= worst) {
            worst = times.back();
            worstName = QString::fromUtf8(q.name);
        }
    }
    // Judged by the slowest single run of all three queries, not by a median, since each pass has
    // to fit into the pause.
    tarno::bench::benchVerdict(QStringLiteral("mail-search: each pass over %1 messages within the 150 ms typing pause")
                                   .arg(kMessages),
                               QStringLiteral("worst %1 ms (%2)").arg(worst, 0, 'f', 1).arg(worstName),
                               QStringLiteral("the search's 150 ms debounce"), worst <= 150.0);
    return 0;
}
