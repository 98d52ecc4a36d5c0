// Key release to paste through the push-to-talk pipeline: the recorder
// (10 s of 48 kHz stereo captured, kept as 16 kHz mono while it records), the
// fast correction tables, a 1,000-entry dictionary and the paste with its
// clipboard waits. The recogniser answers at once, so the model's run is
// left out; the clipboard and the key poster are in memory.
#include "ai/OllamaService.h"
#include "preferences/UserPreferences.h"
#include "correction/CommonMistakeManager.h"
#include "correction/TextCorrectionService.h"
#include "platform/DefaultsStore.h"
#include "voice/ClipboardAccess.h"
#include "voice/DictationWindow.h"
#include "voice/PasteKeyPoster.h"
#include "voice/PushToTalkPipeline.h"
#include "voice/TextInsertionService.h"
#include "voice/VoiceInputService.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace tarno;
using namespace tarno::voice;

namespace {

QElapsedTimer g_clock;
double now()
{
    return static_cast<double>(g_clock.nsecsElapsed()) / 1e6;
}

// Milliseconds on g_clock, stamped in the order release, recognise, answered, paste, keys. Zero
// means not reached yet, which is how main tells that the paste keys are still to come.
struct Marks
{
    double release = 0, recognise = 0, answered = 0, paste = 0, keys = 0;
};
Marks g_marks;

class Microphone final : public AudioCapture
{
public:
    // Static because the recorder creates its microphone through a factory and main has no pointer
    // to it; this is how main pushes audio in. It is only callable between start() and stop(), as
    // calling an empty std::function throws.
    static inline BlockHandler blocks;
    void start(BlockHandler b, StartedHandler started, FailedHandler) override
    {
        // Stored before started() runs, so the handler is in place by the time the recorder learns
        // that the capture is open.
        blocks = std::move(b);
        started({48000, 2, QStringLiteral("float32le 2ch 48000Hz")});
    }
    void stop() override { blocks = {}; }
};

class Clipboard final : public ClipboardAccess
{
public:
    std::optional<QString> text() override { return m_text; }
    bool heldByAnotherProgram() override { return false; }
    void clear() override
    {
        // Leaves no text at all, which text() reports as nullopt and not as an empty string.
        // Clearing counts as a change just as setting does, so a clear followed by a set raises
        // the count by two.
        m_text.reset();
        ++m_changes;
    }
    bool setText(const QString& text) override
    {
        m_text = text;
        ++m_changes;
        return true;
    }
    int changeCount() override { return m_changes; }

private:
    std::optional<QString> m_text;
    int m_changes = 0;
};

class Keys final : public PasteKeyPoster
{
public:
    QString way() const override { return QStringLiteral("bench"); }
    Result<void> postPaste(int, PasteKeys) override
    {
        // The end of a round: nothing is typed, and this stamp is what main waits for.
        g_marks.keys = now();
        return {};
    }
};

class Window final : public DictationWindow
{
public:
    void show() override { m_recording = true; }
    void hide() override {}
    void setTranscribing() override { m_recording = false; }
    void setAICorrecting() override {}
    void setAICorrected() override {}
    void setAICorrectionFailed() override {}
    void setAICorrectionDisabled() override {}
    void setRecognitionFailed(const QString&) override {}
    bool isRecordingState() const override { return m_recording; }
    void setAudioLevel(float) override {}

private:
    // True from show() until setTranscribing(); hide() leaves it alone.
    bool m_recording = false;
};

// Turns the event loop until done() holds or 10 s have passed, and returns false on the time
// limit. Timers and queued calls run only inside processEvents, so the pipeline's delayed steps
// need this loop to advance.
bool waitFor(QGuiApplication& app, const std::function<bool()>& done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 10000)
            return false;
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Takes a copy, so the caller's order is kept. The list must not be empty; with 15 values it
// returns index 7, the true middle, and with an even count the upper of the two middle ones.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    platform::DefaultsStore store(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences preferences(store, dir.path());
    preferences.setEnableFastCorrection(true);
    preferences.setEnableAIOptimization(false);
    correction::CommonMistakeManager dictionary(store);
    for (int i = 0; i < 1000; ++i)
        dictionary.addMistake(QStringLiteral("错词%1").arg(i), QStringLiteral("正词%1").arg(i), 1, 0.9);
    dictionary.setEnableAutoCorrection(true);
    ai::OllamaService ai(preferences);
    VoiceInputService recorder([] { return std::make_unique<Microphone>(); },
                               [](QObject*, auto done) { done(platform::MicrophoneStatus::Authorized); });
    TextInsertionService insertion(std::make_unique<Clipboard>(), std::make_unique<Keys>());
    Window window;

    // Contains 错词12, which matches dictionary entry 12 and also begins with entry 1 (错词1), so the
    // dictionary has something to find.
    const QString spoken = QStringLiteral("今天下午三点在会议室讨论错词12的问题，然后发邮件给大家确认时间。");
    PushToTalkPipeline::Services services;
    services.transcribe = [&](const QByteArray&, int, TranscriptLanguage, double, QObject* context,
                              PushToTalkPipeline::RecognitionDone done) {
        // Reaching this call ends the stop and hand-over stage. The audio itself is ignored.
        g_marks.recognise = now();
        // The answer comes from the event loop and not from inside the call, so the pipeline is
        // not re-entered while it is still handing over. Qt drops the timer if context is
        // destroyed first.
        QTimer::singleShot(0, context, [done, spoken] {
            g_marks.answered = now();
            done(Result<QString>(spoken));
        });
    };
    services.fastCorrection = [](const QString& t) { return correction::TextCorrectionService::shared().correct(t); };
    services.dictionaryEnabled = [&] { return dictionary.enableAutoCorrection(); };
    services.applyDictionary = [&](const QString& t) { return dictionary.applyCorrections(t); };
    services.insertText = [&](const QString& t, PushToTalkPipeline::InsertionDone done) {
        // Stamped before the insertion starts, so its clipboard waits fall into the paste stage
        // and not into correction.
        g_marks.paste = now();
        insertion.insertText(t, std::move(done), TextInsertionService::WhenBusy::wait);
    };
    services.addHistory = [](const QString&, double, bool) {};
    // Declared last, so it is destroyed before the dictionary, insertion, recorder and window that
    // it or its callbacks refer to.
    PushToTalkPipeline pipeline(preferences, recorder, window, ai, std::move(services));

    // 10 s of a tone in 1024-frame blocks, first channel as the capture hands it on.
    constexpr int seconds = 10;
    // Must agree with the waits inside the insertion: 3 x 50 = 150 ms is taken off the median
    // total to show what the code itself costs.
    constexpr double fixedWaitsMs = 3 * 50;
    std::vector<float> block(1024);
    g_clock.start();
    std::vector<double> stopping, correcting, pasting, total;
    const int runs = 15;
    for (int run = 0; run < runs; ++run) {
        // Without the reset, keys would still hold the last round's stamp and the wait for the
        // paste would end at once.
        g_marks = {};
        pipeline.handleShortcutPressed();
        // The blocks below go through the handler set in start(), so recording has to be under way
        // first.
        if (!waitFor(app, [&] { return recorder.isRecording(); })) {
            std::fprintf(stderr, "dictation bench: the recorder did not start\n");
            return 1;
        }
        // Whole blocks only: 480,000 / 1024 gives 468 blocks, or 9.98 s of sound, fed as fast as
        // the recorder takes them.
        for (int b = 0; b < seconds * 48000 / 1024; ++b) {
            for (int i = 0; i < 1024; ++i)
                block[static_cast<size_t>(i)] =
                    0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * (b * 1024 + i) / 48000.0));
            Microphone::blocks(block.data(), 1024);
        }
        // Lets events queued during the feeding run before the release stamp, so they are not
        // charged to the stopping stage.
        app.processEvents();
        g_marks.release = now();
        pipeline.handleShortcutReleased();
        if (!waitFor(app, [&] { return g_marks.keys > 0; })) {
            std::fprintf(stderr, "dictation bench: no paste\n");
            return 1;
        }
        stopping.push_back(g_marks.recognise - g_marks.release);
        correcting.push_back(g_marks.paste - g_marks.answered);
        pasting.push_back(g_marks.keys - g_marks.paste);
        // The gap between recognise and answered is the recogniser's share and is taken out. With
        // release 100, recognise 102, answered 102.5, paste 103 and keys 254, the stages are 2,
        // 0.5 and 151 ms and the total is 153.5.
        total.push_back(g_marks.keys - g_marks.release - (g_marks.answered - g_marks.recognise));
        // The insertion refuses requests for 0.3 s after a paste.
        waitFor(app, [&] { return !insertion.isInserting(); });
    }
    // The program logs to standard output; the numbers go to the file named
    // on the command line when there is one.
    FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    if (!out)
        return 1;
    std::fprintf(out, "dictation: key release to paste keys, outside the model run (median of %d)\n", runs);
    std::fprintf(out, "  stop and hand-over of %d s (kept as 16 kHz mono): %8.2f ms\n", seconds, median(stopping));
    std::fprintf(out, "  fast tables + 1,000-entry dictionary:       %8.2f ms\n", median(correcting));
    std::fprintf(out, "  paste (clipboard clear, set, check: 3 x 50 ms settle waits): %8.2f ms\n", median(pasting));
    // The median of the per-round totals, so it need not equal the sum of the three stage medians
    // above.
    std::fprintf(out, "  total:                                      %8.2f ms\n", median(total));
    std::fprintf(out, "  beyond the fixed waits:                     %8.2f ms (target: at most 5 ms)\n",
                 median(total) - fixedWaitsMs);
    if (out != stdout)
        std::fclose(out);
    // The figures do not affect the exit status; only a recorder that fails to start, a missing
    // paste or an output file that cannot be opened gives 1.
    return 0;
}
