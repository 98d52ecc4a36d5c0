// The meeting screen at 800x600 over 1,000 stored hour-long records: how
// long the GUI thread takes for one record update (what each recognised
// segment of a running meeting does to the store), and for the first show;
// and the reading of a 1 MB summary answer.
#include "HourLongRecord.h"
#include "correction/CommonMistakeManager.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/screens/MeetingRecordView.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"
#include "voice/VoiceInputService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarno;

namespace {

class NoCapture final : public voice::AudioCapture
{
public:
    void start(BlockHandler, StartedHandler, FailedHandler failed) override { failed(QStringLiteral("none")); }
    void stop() override {}
};

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setLogSink([](const QString&) {});
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences preferences(defaults, dir.path());
    correction::CommonMistakeManager mistakes(defaults);
    meeting::MeetingRecordManager records(defaults);
    records.flush();
    records.setRecords(fullStoreOfHourLongRecords());

    voice::VoiceInputService voice([] { return std::make_unique<NoCapture>(); },
                                   [](QObject*, auto done) { done(platform::MicrophoneStatus::Authorized); });
    meeting::MeetingServices s;
    s.voice = &voice;
    s.records = &records;
    s.preferences = &preferences;
    s.mistakes = &mistakes;
    meeting::MeetingRecordViewModel model(s);

    QElapsedTimer first;
    first.start();
    meeting::MeetingRecordView view(model, records);
    view.resize(800, 600);
    view.show();
    app.processEvents();
    const double firstShow = msSince(first);

    // The record a running meeting updates is the newest, at the top.
    std::vector<double> updates;
    for (int i = 0; i < 30; ++i) {
        meeting::MeetingRecord r = records.records().first();
        r.originalText += QStringLiteral("新的一段。");
        r.duration += 5;
        QElapsedTimer t;
        t.start();
        records.updateRecord(r);
        app.processEvents();
        view.repaint();
        updates.push_back(msSince(t));
    }
    std::sort(updates.begin(), updates.end());
    std::printf("meeting screen, 1000 stored records at 800x600: first show %.1f ms; one record update on the GUI "
                "thread %.2f ms median, %.2f ms worst of %zu (target: at most 16 ms)\n",
                firstShow, updates[updates.size() / 2], updates.back(), updates.size());

    // A model's summary answer of 1 MB in short lines, read on the GUI
    // thread when the summary lands (target: well under a second).
    QString answer = QStringLiteral("## 会议摘要\n");
    for (int i = 0; answer.size() * 2 < 1000000; ++i)
        answer += QStringLiteral("第%1点：讨论进度。\n").arg(i);
    answer += QStringLiteral("## 待办事项\n- 整理纪要\n");
    QElapsedTimer reading;
    reading.start();
    const auto parsed = meeting::MeetingRecordViewModel::parseSummaryMarkdown(answer);
    std::printf("summary answer of %.1f MB: read in %.1f ms (%lld characters of summary, %lld action items; target: "
                "well under 1000 ms)\n",
                double(answer.size()) * 2 / 1e6, msSince(reading), static_cast<long long>(parsed.first.size()),
                static_cast<long long>(parsed.second.size()));
    return 0;
}
