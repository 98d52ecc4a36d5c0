/*
 * Builds synthetic meeting records to fill a store for a save benchmark. One function fills a
 * fresh record with repeated text and evenly spaced turns, with n going only into the title; the
 * other calls it once for each place the store has.
 */
#pragma once

#include "meeting/MeetingRecord.h"
#include "meeting/MeetingRecordManager.h"

#include <QList>

#include <QLatin1Char>
#include <QString>

// A stored hour-long meeting: about 10,000 characters of text, a summary,
// three action items and 700 speaker turns.
inline tarno::meeting::MeetingRecord hourLongRecord(int n)
{
    tarno::meeting::MeetingRecord r = tarno::meeting::MeetingRecord::started();
    // The sentence has 22 characters, so 450 copies make 9,900.
    const QString sentence = QStringLiteral("上周的版本已经按计划发布，用户反馈总体不错。");
    for (int i = 0; i < 450; ++i)
        r.originalText += sentence;
    r.correctedText = r.originalText;
    r.summary = QStringLiteral("## 会议摘要\n") + sentence.repeated(20);
    r.actionItems = {sentence, sentence, sentence};
    // Two speakers alternate, 4 s of speech in every 5 s; the last turn ends at 699 * 5 + 4 = 3499
    // s, within the hour.
    for (int i = 0; i < 700; ++i)
        r.speakerSegments.append(
            {i * 5.0, i * 5.0 + 4.0, QStringLiteral("SPEAKER_%1").arg(i % 2, 2, 10, QLatin1Char('0')), 4.0});
    r.title = QStringLiteral("会议 %1").arg(n);
    r.endTime = r.startTime.addSecs(3600);
    r.duration = 3600;
    r.isRecording = false;
    return r;
}

// As many as the store keeps.
inline QList<tarno::meeting::MeetingRecord> fullStoreOfHourLongRecords()
{
    QList<tarno::meeting::MeetingRecord> list;
    for (int i = 0; i < tarno::meeting::MeetingRecordManager::maxRecords; ++i)
        list.append(hourLongRecord(i));
    return list;
}
