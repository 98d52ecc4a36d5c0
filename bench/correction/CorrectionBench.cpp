// Prints microseconds per call of the dictation's correction steps.
#include "../Verdict.h"

#include "correction/CommonMistake.h"
#include "correction/CommonMistakeManager.h"
#include "correction/TextCorrectionService.h"
#include "platform/AtomicFileWriter.h"
#include "platform/DefaultsStore.h"
#include "platform/RecordStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace tarno;

namespace {

// The printed labels and the figure's name spell out 10,000 by hand, so a change here has to be
// carried into them too.
constexpr int kEntries = 10000;
constexpr int kTextLength = 1000;

// Draws code units from U+4E00 to U+9DFF (0x4E00 plus at most 0x4FFF). None needs a surrogate
// pair, so the string has exactly `length` QChars.
QString randomHan(QRandomGenerator& random, int length)
{
    QString out;
    for (int i = 0; i < length; ++i)
        out.append(QChar(char16_t(0x4E00 + random.bounded(0x5000))));
    return out;
}

QString randomLatin(QRandomGenerator& random, int length)
{
    QString out;
    for (int i = 0; i < length; ++i)
        out.append(QChar(char16_t(u'a' + random.bounded(26))));
    return out;
}

// Divides the time of the whole loop by the number of calls, so `calls` must not be 0: 200 calls
// in 3,000,000 ns give 15 us per call.
template <class F> double microsecondsPerCall(int calls, F&& f)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        f();
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / calls;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The fixed seed gives the same words and the same text on each run, so figures of two runs
    // can be compared. The UUIDs and dates still differ.
    QRandomGenerator random(20240601);

    // The dictionary: Han and Latin words, 40 of which occur in the text.
    QList<correction::CommonMistake> entries;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kEntries; ++i) {
        // Odd entries are 2 to 4 Han characters, even ones 4 to 8 Latin letters, so both scripts
        // fill half the dictionary.
        const QString wrong =
            i % 2 ? randomHan(random, 2 + random.bounded(3)) : randomLatin(random, 4 + random.bounded(5));
        // The "!" makes the replacement differ from the wrong word even for Han, which has no
        // upper case.
        entries.append({QUuid::createUuid(), wrong, wrong.toUpper() + QStringLiteral("!"), 1,
                        random.bounded(1000) / 1000.0, now, now});
    }
    QString text;
    int planted = 0;
    // While fewer than 40 words are planted, each pass plants one with a chance of one in three.
    // The draw may pick the same entry twice.
    while (text.size() < kTextLength) {
        if (planted < 40 && random.bounded(3) == 0) {
            text += entries.at(random.bounded(kEntries)).wrong;
            ++planted;
        } else {
            text += random.bounded(2) ? randomHan(random, 5 + random.bounded(10))
                                      : randomLatin(random, 3 + random.bounded(6));
        }
        text += random.bounded(2) ? QStringLiteral("，") : QStringLiteral(" ");
    }
    text.truncate(kTextLength);

    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    QJsonArray array;
    for (const auto& e : entries)
        array.append(*e.toJson());
    // The records go to disk before the manager exists, under the file name derived from its
    // storage key, so that it loads them all at once instead of taking 10,000 single additions.
    platform::AtomicFileWriter::writeAtomically(
        defaults.recordsDirectory() + u'/' +
            platform::RecordArrayStorage::fileNameFor(correction::CommonMistakeManager::storageKey()),
        platform::RecordArrayStorage::encodeArray(array));
    correction::CommonMistakeManager manager(defaults);
    manager.setEnableAutoCorrection(true);
    // A failed write shows here as well: figures over a shorter dictionary would look too good.
    if (manager.mistakes().size() != kEntries) {
        std::fprintf(stderr, "dictionary did not load\n");
        return 1;
    }

    // Runs untimed; its result tells the printout whether the text was changed at all.
    const QString corrected = manager.applyCorrections(text);
    // Times the copy and write-back of one record, not the correction that follows it.
    const double cold = microsecondsPerCall(1, [&] {
        // A change drops the caches: the next call sorts and compiles again.
        correction::CommonMistake first = manager.mistakes().at(0);
        manager.updateMistake(first);
    });
    // Has to come straight after the update and before the cached loop. It is a single call
    // because a second one would already find the caches filled.
    QElapsedTimer coldTimer;
    coldTimer.start();
    manager.applyCorrections(text);
    const double afterChange = static_cast<double>(coldTimer.nsecsElapsed()) / 1000.0;
    const double warm = microsecondsPerCall(200, [&] { manager.applyCorrections(text); });
    const auto& fast = correction::TextCorrectionService::shared();
    // Uses the same text and number of calls as the cached figure, so the two can be set side by
    // side.
    const double tables = microsecondsPerCall(200, [&] { (void)fast.correct(text); });

    std::printf("dictionary: %d entries, text: %lld characters, %s\n", kEntries,
                static_cast<long long>(text.size()), corrected == text ? "no change" : "corrected");
    std::printf("applyCorrections, cached: %.1f us/call\n", warm);
    std::printf("applyCorrections, first call after a change: %.1f us/call\n", afterChange);
    std::printf("updateMistake (hands 10,000 entries to the writer at once): %.1f us/call\n", cold);
    std::printf("fast correction tables: %.1f us/call\n", tables);
    tarno::bench::benchFigure(QStringLiteral("correction: applyCorrections, 10,000 entries, cached"),
                              QStringLiteral("%1 us/call").arg(warm, 0, 'f', 1),
                              QStringLiteral("after a change %1 us, fast tables %2 us").arg(afterChange, 0, 'f', 1).arg(tables, 0, 'f', 1));
    return 0;
}
