#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingWavFile.h"
#include "meeting/screens/MeetingRecordDetailView.h"
#include "meeting/screens/MeetingRecordDetailViewWrapper.h"
#include "meeting/screens/MeetingRecordRow.h"

#include "DesktopTools.h"
#include "RecordFiles.h"
#include "TestEnv.h"
#include "platform/DefaultsStore.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::meeting;

namespace {

bool visibleLabel(const QWidget* root, const QString& text)
{
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(root))
            return true;
    return false;
}

QString clipboardText()
{
    const auto run = test::runTool(QStringLiteral("xclip"),
                                   {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    return QString::fromUtf8(run.output);
}

// The stored titles in the record file, once written.
QStringList storedTitles(const platform::DefaultsStore& defaults)
{
    const std::optional<QByteArray> bytes = test::RecordFiles::read(defaults, QStringLiteral("meetingRecords"));
    QStringList titles;
    if (!bytes)
        return titles;
    for (const QJsonValue& v : QJsonDocument::fromJson(*bytes).array())
        titles.append(v.toObject().value(QStringLiteral("title")).toString());
    return titles;
}

class MeetingRecordDetailTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    MeetingRecordManager records{defaults};

    MeetingRecord add(const QString& title, const QString& original, const QString& corrected)
    {
        MeetingRecord r = MeetingRecord::started(QDateTime::currentDateTime().addSecs(-600));
        r.title = title;
        r.originalText = original;
        r.correctedText = corrected;
        r.duration = 65;
        r.isRecording = false;
        records.addRecord(r);
        return r;
    }
};

TEST(MeetingRecordDetailTexts, TimesAndDurations)
{
    const struct
    {
        double seconds;
        QString time;
    } times[] = {{0, QStringLiteral("00:00")},
                 {59.9, QStringLiteral("00:59")},
                 {61, QStringLiteral("01:01")},
                 {3725.5, QStringLiteral("62:05")},
                 {std::nan(""), QStringLiteral("00:00")}};
    for (const auto& t : times)
        EXPECT_EQ(MeetingRecordDetailView::formatTime(t.seconds), t.time) << t.seconds;
    EXPECT_EQ(MeetingRecordDetailView::formatSeconds(12.34), QStringLiteral("12.3秒"));
    EXPECT_EQ(MeetingRecordDetailView::formatSeconds(3), QStringLiteral("3.0秒"));
}

TEST_F(MeetingRecordDetailTest, SectionsFollowTheRecord)
{
    MeetingRecord r = add(QString(), QStringLiteral("原始 文字"), QStringLiteral("你好 世界"));
    r.summary = QStringLiteral("## 会议摘要\n- 讨论");
    r.actionItems = {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    r.speakerSegments = {{0, 1.5, QStringLiteral("S1"), 1.5}, {1.5, 3, QStringLiteral("S0"), 12.34},
                         {3, 61, QStringLiteral("S1"), 58}};
    records.updateRecord(r);
    MeetingRecordDetailView view(records, r);
    view.resize(640, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("未命名会议")));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("4字")));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("0/3")));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("(2 个说话人, 3 个片段)")));
    // The raw transcript starts collapsed; the summary is shown as written.
    EXPECT_FALSE(view.findChild<QPlainTextEdit*>(QStringLiteral("originalText")));
    EXPECT_EQ(view.findChild<QPlainTextEdit*>(QStringLiteral("summary"))->toPlainText(), r.summary);
    QStringList speakers;
    for (const QLabel* l : view.findChildren<QLabel*>(QStringLiteral("speaker")))
        speakers.append(l->text());
    EXPECT_EQ(speakers, (QStringList{QStringLiteral("S0"), QStringLiteral("S1")}));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("12.3秒")));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("00:03 → 01:01")));

    view.findChild<QPushButton*>(QStringLiteral("actionItem1"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleLabel(&view, QStringLiteral("1/3")); }, 2000));
    EXPECT_EQ(view.completedActionItems(), QSet<int>{1});
    // A screen reader's toggle ticks an item as a click does.
    view.findChild<QPushButton*>(QStringLiteral("actionItem2"))->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleLabel(&view, QStringLiteral("2/3")); }, 2000));
    view.findChild<QPushButton*>(QStringLiteral("actionItem2"))->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleLabel(&view, QStringLiteral("1/3")); }, 2000));
    EXPECT_EQ(view.completedActionItems(), QSet<int>{1});
    view.grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/meeting-record-detail.png"));

    view.findChild<QPushButton*>(QStringLiteral("copyCorrected"))->click();
    EXPECT_EQ(clipboardText(), QStringLiteral("你好 世界"));

    // Only the raw transcript: no meeting text, and the copy takes the transcript.
    MeetingRecord raw = add(QStringLiteral("会议"), QStringLiteral("只有原文"), QString());
    MeetingRecordDetailView rawView(records, raw);
    rawView.show();
    EXPECT_FALSE(rawView.findChild<QPushButton*>(QStringLiteral("copyCorrected")));
    for (const QLabel* l : rawView.findChildren<QLabel*>())
        EXPECT_FALSE(l->text().endsWith(u'字')) << l->text().toStdString();
    rawView.findChild<QPushButton*>(QStringLiteral("copyContent"))->click();
    EXPECT_EQ(clipboardText(), QStringLiteral("只有原文"));
    EXPECT_FALSE(visibleLabel(&rawView, QStringLiteral("说话人分离失败: 连接被拒绝")));
}

// A meeting that ended early, or lost its speakers, says so at the top.
TEST_F(MeetingRecordDetailTest, AnInterruptionAndAFailedSeparationAreShown)
{
    MeetingRecord r = add(QStringLiteral("周会"), QStringLiteral("说到一半"), QStringLiteral("说到一半"));
    r.interruption = QStringLiteral("录音意外中断（程序未正常退出），已保存中断前的内容");
    r.diarizationError = QStringLiteral("连接被拒绝");
    records.updateRecord(r);
    MeetingRecordDetailView view(records, r);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(visibleLabel(&view, *r.interruption));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("说话人分离失败: 连接被拒绝")));
    view.grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/meeting-record-detail-interrupted.png"));
}

TEST_F(MeetingRecordDetailTest, TitleEditsReachTheFileAndAConfirmedDeleteIsGone)
{
    const MeetingRecord r = add(QStringLiteral("周会"), QStringLiteral("原文"), QStringLiteral("原文"));
    records.flush();
    const QDateTime stamped = records.record(r.id)->updatedAt;

    // Opening and closing without an edit writes nothing.
    {
        MeetingRecordDetailViewWrapper wrapper(records, r);
        wrapper.show();
        EXPECT_FALSE(wrapper.hasChanges());
    }
    EXPECT_EQ(records.record(r.id)->updatedAt, stamped);

    const struct
    {
        QString typed;
        bool isDefault;
    } edits[] = {{QStringLiteral("发布评审"), false}, {QStringLiteral("  "), false}, {QString(), true}};
    for (const auto& e : edits) {
        MeetingRecordDetailViewWrapper wrapper(records, *records.record(r.id));
        wrapper.show();
        MeetingRecordDetailView* detail = wrapper.detail();
        detail->findChild<QPushButton*>(QStringLiteral("editTitle"))->click();
        ASSERT_TRUE(detail->titleField());
        detail->titleField()->setText(e.typed);
        QTest::keyClick(detail->titleField(), Qt::Key_Return);
        const QString title = records.record(r.id)->title;
        if (e.isDefault)
            EXPECT_TRUE(title.startsWith(QStringLiteral("会议记录 "))) << title.toStdString();
        else
            EXPECT_EQ(title, e.typed);
        EXPECT_FALSE(detail->isEditingTitle());
        EXPECT_TRUE(wrapper.hasChanges());
        records.flush();
        EXPECT_EQ(storedTitles(defaults), QStringList{title});
    }

    // A title changed while the sheet is open and the run saving newer text: both stay.
    {
        MeetingRecordDetailViewWrapper wrapper(records, *records.record(r.id));
        wrapper.detail()->startEditingTitle();
        wrapper.detail()->titleField()->setText(QStringLiteral("用户标题"));
        wrapper.detail()->saveTitle();
        MeetingRecord processed = *records.record(r.id);
        processed.correctedText = QStringLiteral("处理后的文字");
        records.updateRecord(processed);
    }
    EXPECT_EQ(records.record(r.id)->title, QStringLiteral("用户标题"));
    EXPECT_EQ(records.record(r.id)->correctedText, QStringLiteral("处理后的文字"));

    // Delete: "取消" keeps it, "删除" removes it and the file follows 2 s later.
    MeetingRecordDetailView view(records, *records.record(r.id));
    view.show();
    bool dismissed = false;
    QObject::connect(&view, &MeetingRecordDetailView::dismissRequested, &view, [&] { dismissed = true; });
    auto answer = [&](const QString& button) {
        view.deleteButton()->click();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = view.findChild<QMessageBox*>()) && box->isVisible(); }, 3000));
        EXPECT_EQ(box->text(), QStringLiteral("确定要删除这条会议记录吗？此操作无法撤销。"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("确认删除"));
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) {
                b->click();
                break;
            }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.findChild<QMessageBox*>(); }, 2000));
    };
    // The audio an interrupted recording left goes with its record.
    const QString audio = MeetingAudioFiles::wavPath(r.id);
    ASSERT_TRUE(MeetingWavFile::save(QByteArray(3200, '\1'), 16000, 1, audio).ok());
    answer(QStringLiteral("取消"));
    EXPECT_TRUE(records.record(r.id));
    EXPECT_FALSE(dismissed);
    EXPECT_TRUE(QFile::exists(audio));
    records.flush();
    answer(QStringLiteral("删除"));
    EXPECT_FALSE(records.record(r.id));
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(QFile::exists(audio));
    QTest::qWait(500);
    EXPECT_EQ(storedTitles(defaults).size(), 1) << "not written yet";
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedTitles(defaults).isEmpty(); }, 4000));
}

TEST(MeetingRecordRowLook, CountsPreviewAndActionItems)
{
    const struct
    {
        QString title, original, corrected;
        int items;
        QString shownTitle;
        std::optional<QString> count;
        std::optional<QString> preview;
    } cases[] = {
        {QString(), QString(), QString(), 0, QStringLiteral("未命名会议"), std::nullopt, std::nullopt},
        {QStringLiteral("周会"), QStringLiteral("原文"), QString(), 3, QStringLiteral("周会"), std::nullopt,
         QStringLiteral("原文")},
        {QStringLiteral("周会"), QStringLiteral("原文"), QStringLiteral("a  b  c"), 0, QStringLiteral("周会"),
         QStringLiteral("3字"), QStringLiteral("a  b  c")},
        {QStringLiteral("周会"), QString(), QStringLiteral("a\nb"), 0, QStringLiteral("周会"), QStringLiteral("3字"),
         QStringLiteral("a\nb")},
    };
    for (const auto& c : cases) {
        MeetingRecord r = MeetingRecord::started();
        r.title = c.title;
        r.originalText = c.original;
        r.correctedText = c.corrected;
        for (int i = 0; i < c.items; ++i)
            r.actionItems.append(QStringLiteral("事项"));
        MeetingRecordRow row(r);
        row.show();
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("title"))->text(), c.shownTitle);
        EXPECT_EQ(c.count.has_value(), c.count && visibleLabel(&row, *c.count));
        if (!c.count) {
            for (const QLabel* l : row.findChildren<QLabel*>()) {
                EXPECT_FALSE(l->text().endsWith(u'字') && l->text().front().isDigit()) << l->text().toStdString();
            }
        }
        const QLabel* preview = row.findChild<QLabel*>(QStringLiteral("preview"));
        EXPECT_EQ(preview ? std::optional<QString>(preview->text()) : std::nullopt, c.preview);
        const QLabel* capsule = row.findChild<QLabel*>(QStringLiteral("actionCount"));
        EXPECT_EQ(capsule != nullptr, c.items > 0);
        if (c.items > 0) {
            EXPECT_EQ(capsule->text(), QString::number(c.items));
            EXPECT_TRUE(visibleLabel(&row, QStringLiteral("%1项待办").arg(c.items)));
        }
    }
}

// The pointer over a row: the spring takes it to its hovered look (filled,
// enlarged to 1.01, a shadow under it) and back when the pointer leaves;
// the red count casts its own faint red shadow.
TEST(MeetingRecordRowLook, HoverLiftsTheRowWithASpring)
{
    MeetingRecord r = MeetingRecord::started();
    r.title = QStringLiteral("周会");
    r.correctedText = QStringLiteral("今天讨论发布计划。");
    r.actionItems = {QStringLiteral("写文档")};
    QWidget page;
    page.setAutoFillBackground(true);
    page.setPalette(QPalette(Qt::white));
    page.resize(600, 160);
    auto* row = new MeetingRecordRow(r, &page);
    row->setGeometry(20, 20, 560, 100);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    const auto below = [&] {
        // Just under the row's bottom edge, where only the shadow reaches.
        return page.grab().toImage().pixelColor(page.width() / 2, row->geometry().bottom() + 3);
    };
    const QColor restingBelow = below();
    EXPECT_EQ(row->hoverAmount(), 0.0);

    QEnterEvent enter(QPointF(10, 10), QPointF(30, 30), row->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->hoverAmount() == 1.0; }, 3000));
    EXPECT_DOUBLE_EQ(MeetingRecordRow::hoverScale(row->hoverAmount()), 1.01);
    EXPECT_NEAR(MeetingRecordRow::hoverShadowColor(row->hoverAmount()).alphaF(), 0.05, 0.001);
    EXPECT_LT(below().lightness(), restingBelow.lightness()) << "a shadow under the hovered row";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->isHovered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->hoverAmount() == 0.0; }, 3000));
    EXPECT_EQ(below(), restingBelow);

    const QLabel* capsule = row->findChild<QLabel*>(QStringLiteral("actionCount"));
    ASSERT_NE(capsule, nullptr);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(capsule->graphicsEffect());
    ASSERT_NE(shadow, nullptr) << "the red count casts a shadow";
    EXPECT_NEAR(shadow->color().alphaF(), 0.3, 0.01);
    EXPECT_GT(shadow->color().red(), 200);
    EXPECT_EQ(shadow->offset(), QPointF(0, 1));
}

} // namespace
