/*
 * Checks the intel widgets in one process, from pure layout arithmetic up to the whole screen. The
 * early tests call static calculations or small widgets with tables of inputs and exact results,
 * so a change to a spacing, clamp or size range shows up as a wrong number. The fixture further
 * down builds an IntelView over a temporary store and a fixed clock; its tests seed entries first,
 * then open the screen and drive it through the view model or synthetic mouse events. One test
 * lets a local server refuse the generation, while the others mark today as checked so that no
 * request starts.
 */
#include "FakeHttpServer.h"
#include "ai/AIServiceProfile.h"
#include "intel/IntelAIService.h"
#include "intel/IntelStore.h"
#include "intel/IntelViewModel.h"
#include "intel/screens/ChatBubble.h"
#include "intel/screens/DayCell.h"
#include "platform/screens/FlowLayout.h"
#include "intel/screens/HistoryIntelCard.h"
#include "intel/screens/HistoryIntelGrid.h"
#include "intel/screens/IntelDetailPane.h"
#include "intel/screens/IntelStyle.h"
#include "intel/screens/IntelView.h"
#include "intel/screens/MonthCalendarView.h"
#include "intel/screens/ResizableDivider.h"
#include "intel/screens/ThreeMonthCalendarView.h"
#include "intel/screens/WordCloudContainerView.h"
#include "intel/screens/WordCloudView.h"

#include "chat/screens/ChatTextEditor.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QDateEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::intel;

namespace {

// A fixed size makes the measurements independent of fonts and style. The parent owns the widget.
QWidget* box(QWidget* parent, int w, int h)
{
    auto* widget = new QWidget(parent);
    widget->setFixedSize(w, h);
    return widget;
}

// Spacing is 6 and the boxes are 40 by 20. Two fit into 100, since 40 + 6 + 40 = 86, while a third
// would need 132 and moves to y = 20 + 6 = 26. The height is 20 + 6 + 20 = 46, and the measured
// width is the offered 100, not the 86 in use.
TEST(FlowLayout, WrapsAtTheOfferedWidth)
{
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    QList<QWidget*> items;
    for (int i = 0; i < 3; ++i) {
        items.append(box(&host, 40, 20));
        flow->addWidget(items.last());
    }
    EXPECT_EQ(flow->measure(100), QSize(100, 46));
    flow->setGeometry(QRect(0, 0, 100, 46));
    EXPECT_EQ(items.at(0)->pos(), QPoint(0, 0));
    EXPECT_EQ(items.at(1)->pos(), QPoint(46, 0));
    EXPECT_EQ(items.at(2)->pos(), QPoint(0, 26));
    // No width proposal: a line 10 wide, each item on its own line.
    EXPECT_EQ(flow->measure(std::nullopt), QSize(10, 72));
}

// An item wider than the line does not wrap when it is the first one, as that would leave an empty
// line above it. The measured width stays at the offered 100 although the box is 150 wide.
TEST(FlowLayout, AWideSingleChildStaysOnTheFirstLine)
{
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    QWidget* wide = box(&host, 150, 20);
    flow->addWidget(wide);
    EXPECT_EQ(flow->measure(100), QSize(100, 20));
    flow->setGeometry(QRect(0, 0, 100, 20));
    EXPECT_EQ(wide->pos(), QPoint(0, 0));
}

// The height is the start minus the translation, because moving up is negative and enlarges the
// panel below. The start is the height at the press, not the current one.
TEST(ResizableDivider, FollowsThePointerWithinItsClamps)
{
    struct Case
    {
        double start, translation, max, expected;
    };
    const Case cases[] = {
        {200, -10, 600, 210},   // up 10 grows by 10, not by the sum of the events
        {200, -1000, 600, 600}, // H - 200
        {200, 1000, 600, 150},
        {200, -50, 100, 150}, // H < 350: always 150
    };
    // In the last case 200 + 50 = 250 exceeds the maximum of 100, yet the result is 150: the
    // minimum wins when the two limits cross.
    for (const Case& c : cases)
        EXPECT_EQ(ResizableDivider::draggedHeight(c.start, c.translation, 150, c.max), c.expected);
}

// Delivers one left-button event synchronously, so its effect can be checked on the next line. The
// buttons argument is the state after the event: the left button while pressed, none on release.
void mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Pressed at y 4 and ending at -6, the pointer has gone up 10, so 60 becomes 70. Adding the
// distance from the press at each event would give 2 + 4 + 6 + 8 + 10 = 30 and a height of 90. The
// second case goes 196 down and stops at 40; the third goes 304 up and stops at 200.
TEST(ResizableInputDivider, ASlowDragMovesTheFieldByThePointersDistanceWithin40To200)
{
    struct Case
    {
        QList<int> moves; // pointer y of each movement event, pressed at 4
        double expected;
        bool draggingMidway;
    };
    const Case cases[] = {
        {{2, 0, -2, -4, -6}, 70, true}, // five events, 10 up in all
        {{50, 200}, 40, true},
        {{-300}, 200, true},
        {{}, 60, false}, // a click without movement writes nothing
    };
    for (const Case& c : cases) {
        double height = 60;
        // The handle keeps no height of its own here: it reads and writes the test's variable
        // through the two callbacks, within 40 and 200.
        ResizableInputDivider handle([&height] { return height; }, [&height](double h) { height = h; }, 40, 200);
        handle.resize(300, 8);
        EXPECT_EQ(handle.height(), 8);
        EXPECT_EQ(handle.cursor().shape(), Qt::SizeVerCursor);
        mouse(&handle, QEvent::MouseButtonPress, QPoint(10, 4), Qt::LeftButton);
        for (int y : c.moves)
            mouse(&handle, QEvent::MouseMove, QPoint(10, y), Qt::LeftButton);
        // A press alone does not count as dragging; the first movement starts it.
        EXPECT_EQ(handle.isDragging(), c.draggingMidway);
        // Released where the pointer last was, so the release adds no movement. Without moves that
        // is the press point, as last() must not be called on an empty list.
        mouse(&handle, QEvent::MouseButtonRelease, QPoint(10, c.moves.isEmpty() ? 4 : c.moves.last()),
              Qt::NoButton);
        EXPECT_FALSE(handle.isDragging());
        EXPECT_DOUBLE_EQ(height, c.expected);
    }
}

// Gives the words distinct counts from 1 to n, so their ranking is unambiguous: the word numbered
// n comes first and 词01 last. The number is padded to two digits.
QHash<QString, int> counted(int n)
{
    QHash<QString, int> map;
    for (int i = 1; i <= n; ++i)
        map.insert(QStringLiteral("词%1").arg(i, 2, 10, QLatin1Char('0')), i);
    return map;
}

// Words are ranked by count and fill the rows from the left. In a cloud 400 wide the columns run
// from 8 to 392 in steps of 384 / 7, and the rows are 36.8 apart. Index 29 is row 3, column 5,
// which is two steps left of 392. The font size is 12 + 20 * (count - 1) / 29, so count 30 gets 32
// and count 1 gets 12.
TEST(WordCloudView, LaysTheWordsOutOnAnEightColumnGrid)
{
    const QList<WordCloudView::WordPosition> words =
        WordCloudView::calculateWordPositions(counted(30), QSizeF(400, 200));
    ASSERT_EQ(words.size(), 30);
    struct Case
    {
        int index;
        QString word;
        double fontSize;
        QPointF position;
    };
    const Case cases[] = {
        {0, QStringLiteral("词30"), 32, {8, 8}},
        {7, QStringLiteral("词23"), 12 + 20.0 * 22 / 29, {392, 8}},
        {8, QStringLiteral("词22"), 12 + 20.0 * 21 / 29, {8, 44.8}},
        {16, QStringLiteral("词14"), 12 + 20.0 * 13 / 29, {8, 81.6}},
        {29, QStringLiteral("词01"), 12, {392 - 2 * 384.0 / 7, 118.4}},
    };
    for (const Case& c : cases) {
        const auto& w = words.at(c.index);
        EXPECT_EQ(w.word, c.word) << c.index;
        EXPECT_EQ(w.id, c.word);
        EXPECT_DOUBLE_EQ(w.fontSize, c.fontSize) << c.index;
        EXPECT_NEAR(w.position.x(), c.position.x(), 1e-9) << c.index;
        EXPECT_NEAR(w.position.y(), c.position.y(), 1e-9) << c.index;
    }
    // The colour follows the rank: index 8, the first word of the second row, has the colour of
    // index 0 again.
    EXPECT_EQ(words.at(0).color, systemBlue());
    EXPECT_EQ(words.at(8).color, systemBlue());
    EXPECT_EQ(words.at(1).color, systemGreen());
}

// The limit is 30 words, and the lowest count falls out.
TEST(WordCloudView, KeepsThirtyWordsAndSizesEqualCountsAlike)
{
    const auto words = WordCloudView::calculateWordPositions(counted(31), QSizeF(400, 200));
    ASSERT_EQ(words.size(), 30);
    for (const auto& w : words)
        EXPECT_NE(w.word, u"词01") << "the keyword counted once is cut";
    // lo comes from the whole map: the word counted twice is not the smallest.
    EXPECT_GT(words.last().fontSize, 12.0);

    // Equal counts leave no range to scale over, so dividing by it must be avoided; the words get
    // 22, halfway between 12 and 32.
    QHash<QString, int> equal{{QStringLiteral("甲"), 3}, {QStringLiteral("乙"), 3}};
    for (const auto& w : WordCloudView::calculateWordPositions(equal, QSizeF(400, 200)))
        EXPECT_EQ(w.fontSize, 22.0);
    EXPECT_TRUE(WordCloudView::calculateWordPositions({}, QSizeF(400, 200)).isEmpty());
}

// The widget is larger than the cloud by an overflow margin, so large words can reach past the
// grid. Positions are centres in cloud coordinates, while widget geometry includes the margin,
// which is why the origin is subtracted.
TEST(WordCloudView, MovesTheWordsToTheNewGridOnResize)
{
    WordCloudView cloud([](const QString&) {});
    cloud.resize(400 + 2 * WordCloudView::overflowX, 300);
    cloud.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cloud));
    EXPECT_EQ(cloud.cloudSize(), QSizeF(400, 200));
    // With nine words 词02 ranks eighth and ends the first row, and 词01 ranks ninth and starts the
    // second.
    cloud.setKeywordFrequency(counted(9));
    ASSERT_NE(cloud.wordWidget(QStringLiteral("词01")), nullptr);
    // The eighth word sits at (392, 8) of the cloud, the ninth at (8, 44.8).
    const QPoint origin(WordCloudView::overflowX, WordCloudView::overflowTop);
    EXPECT_EQ(cloud.wordPositions().at(7).position, QPointF(392, 8));
    // Geometry is in whole pixels, so the centre may be off by one.
    EXPECT_NEAR(cloud.wordWidget(QStringLiteral("词02"))->geometry().center().x() - origin.x(), 392, 1);
    EXPECT_NEAR(cloud.wordWidget(QStringLiteral("词01"))->geometry().center().y() - origin.y(), 44.8, 1);
    // Kept to compare identity: a resize or new counts must not replace the widget of a word that
    // stays.
    const QWidget* before = cloud.wordWidget(QStringLiteral("词02"));
    cloud.resize(800 + 2 * WordCloudView::overflowX, 300);
    EXPECT_EQ(cloud.wordWidget(QStringLiteral("词02")), before) << "moved, not made anew";
    // The last column sits 8 from the right edge of the cloud: 800 - 8 = 792.
    EXPECT_NEAR(cloud.wordWidget(QStringLiteral("词02"))->geometry().center().x() - origin.x(), 792, 1);
    EXPECT_EQ(cloud.wordWidget(QStringLiteral("词02"))->toolTip(), u"词02 (2次)");

    // New counts: the words that stay keep their widgets, with their new
    // sizes and tool tips; a word gone has no widget.
    QHash<QString, int> counts = counted(9);
    counts.remove(QStringLiteral("词09"));
    // A count of 40 lifts this word from eighth place to first, so its size, place and tool tip
    // change together.
    counts[QStringLiteral("词02")] = 40;
    cloud.setKeywordFrequency(counts);
    EXPECT_EQ(cloud.wordWidget(QStringLiteral("词02")), before);
    EXPECT_EQ(cloud.wordWidget(QStringLiteral("词02"))->toolTip(), u"词02 (40次)");
    EXPECT_EQ(cloud.wordPositions().first().word, QStringLiteral("词02"));
    // Centred at x 8 its large text would reach past the left edge of the widget, so it is pushed
    // in to 0.
    EXPECT_EQ(cloud.wordWidget(QStringLiteral("词02"))->geometry().left(), 0) << "largest, at the left edge";
    EXPECT_EQ(cloud.wordWidget(QStringLiteral("词09")), nullptr);
    const QList<QWidget*> words = cloud.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Only visible children are counted: nine words less the removed one leave 8. A hidden widget
    // of a former word would not disturb the count.
    EXPECT_EQ(std::count_if(words.cbegin(), words.cend(), [](const QWidget* w) { return w->isVisible(); }), 8);
}

// The largest words sit at the cloud's edges; they move in just enough to
// show whole ("央行" was drawn as "夬行").
TEST(WordCloudView, ALargeWordAtAnEdgeShowsWhole)
{
    WordCloudView cloud([](const QString&) {});
    cloud.resize(400 + 2 * WordCloudView::overflowX, 300);
    cloud.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cloud));
    // Nine words in all. Counts 30 and 29 give font sizes of 32 and about 31.3 at the first two
    // places, while the seven words counted once stay at 12.
    QHash<QString, int> counts{{QStringLiteral("央行降准"), 30}, {QStringLiteral("流动性"), 1}};
    for (int i = 0; i < 6; ++i)
        counts.insert(QStringLiteral("词%1").arg(i), 1);
    counts.insert(QStringLiteral("人工智能"), 29);
    cloud.setKeywordFrequency(counts);
    for (const QString& word : {QStringLiteral("央行降准"), QStringLiteral("人工智能")}) {
        const QRect at = cloud.wordWidget(word)->geometry();
        EXPECT_GE(at.left(), 0) << word.toStdString();
        // QRect::right() is left + width - 1, so the last pixel inside the widget is width - 1.
        EXPECT_LE(at.right(), cloud.width() - 1) << word.toStdString();
    }
    EXPECT_EQ(cloud.wordWidget(QStringLiteral("央行降准"))->geometry().left(), 0) << "moved only to the edge";
}

// A result of 0 marks a blank cell before the first or after the last day. March 2025 has six
// blanks in front, so row 5, column 1 is cell 36 and holds day 36 - 6 + 1 = 31, and the next cell
// is blank. February 2024 starts in column 4, which puts the 29th at row 4, column 4.
TEST(MonthCalendarView, PlacesTheDaysFromSunday)
{
    struct Case
    {
        QDate month;
        int row, column, day;
    };
    const Case cases[] = {
        // March 2025 starts on a Saturday and needs six rows.
        {{2025, 3, 1}, 0, 5, 0}, {{2025, 3, 1}, 0, 6, 1}, {{2025, 3, 1}, 1, 0, 2},
        {{2025, 3, 1}, 5, 0, 30}, {{2025, 3, 1}, 5, 1, 31}, {{2025, 3, 1}, 5, 2, 0},
        // February 2026 starts on a Sunday and fills exactly four rows.
        {{2026, 2, 1}, 0, 0, 1}, {{2026, 2, 1}, 3, 6, 28}, {{2026, 2, 1}, 4, 0, 0}, {{2026, 2, 1}, 5, 6, 0},
        // A leap February ends on the 29th.
        {{2024, 2, 1}, 4, 4, 29}, {{2024, 2, 1}, 4, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonthCalendarView::dayAt(c.month, c.row, c.column), c.day)
            << c.month.toString(Qt::ISODate).toStdString() << " r" << c.row << " c" << c.column;
    EXPECT_EQ(MonthCalendarView::weekdays().first(), u"日");
    const QDateTime december(QDate(2024, 12, 1), QTime(0, 0));
    // The title carries the year and the short name does not, so only the title tells apart the
    // same month of two years.
    EXPECT_EQ(MonthCalendarView::title(december), u"2024年12月");
    EXPECT_EQ(ThreeMonthCalendarView::monthName(december), u"12月");
}

// With as many sources as the limit, or with none, the remainder text is empty instead of a zero
// count. Five sources with limit 2 give two chips and "+3".
TEST(SourceChips, ShowTheFirstFewAndCountTheRest)
{
    const QStringList five{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁"),
                           QStringLiteral("戊")};
    struct Case
    {
        QStringList sources;
        int limit;
        QStringList chips;
        QString more;
    };
    const Case cases[] = {
        {five.mid(0, 2), 2, five.mid(0, 2), {}},
        {five, 2, five.mid(0, 2), QStringLiteral("+3")},
        {five, 3, five.mid(0, 3), QStringLiteral("+2")},
        {{}, 3, {}, {}},
    };
    for (const Case& c : cases) {
        const ShownSources shown = shownSources(c.sources, c.limit);
        EXPECT_EQ(shown.chips, c.chips);
        EXPECT_EQ(shown.more, c.more);
    }
    IntelEntry entry = IntelEntry::make(QStringLiteral("s"), QStringLiteral("b"), five, QDateTime::currentDateTime(),
                                        QDateTime::currentDateTime());
    // The card applies a limit of 3, so two of the five sources are left for the remainder.
    HistoryIntelCard card(entry, {});
    EXPECT_EQ(card.chipTexts(), five.mid(0, 3));
    EXPECT_EQ(card.moreText(), u"+2");
}

// Columns are at least 300 wide with gaps of 16, so a second one needs 300 + 16 + 300 = 616. Cells
// stop growing at 400: at 900 two columns could take 442 but get 400. At 1000 three share 1000 -
// 32 = 968, which gives 322 after rounding down. Below 300 a single column takes the width there
// is.
TEST(AdaptiveColumns, FitColumnsOf300To400)
{
    struct Case
    {
        int width, count, cell;
    };
    const Case cases[] = {{300, 1, 300}, {615, 1, 400}, {616, 2, 300}, {900, 2, 400}, {1000, 3, 322}, {200, 1, 200}};
    for (const Case& c : cases) {
        const AdaptiveColumns columns = adaptiveColumns(c.width);
        EXPECT_EQ(columns.count, c.count) << c.width;
        EXPECT_EQ(columns.width, c.cell) << c.width;
    }
}

TEST(ChatBubble, SitsAtTheSpeakersSideAndWrapsWithin400)
{
    const QDateTime at(QDate(2026, 12, 15), QTime(9, 30));
    QWidget host;
    host.resize(900, 400);
    auto* column = new QVBoxLayout(&host);
    auto* user = new ChatBubble(IntelChatMessage::make(IntelChatMessage::ChatRole::user, QStringLiteral("你好"), at));
    // Sixty repeats are far too long for one line, so the text has to wrap at the maximum width.
    auto* assistant = new ChatBubble(IntelChatMessage::make(IntelChatMessage::ChatRole::assistant,
                                                            QStringLiteral("很长的回答 ").repeated(60), at));
    column->addWidget(user);
    column->addWidget(assistant);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The bubble's origin is mapped into the message row, because its own position is relative to
    // its direct parent.
    const QRect userBubble(user->bubble()->mapTo(user, QPoint()), user->bubble()->size());
    EXPECT_GT(userBubble.left(), user->width() / 2);
    // The last pixel of the row is width - 1, so equality means the bubble touches the right edge.
    EXPECT_EQ(userBubble.right(), user->width() - 1);
    EXPECT_EQ(user->contentLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(user->timeLabel()->mapTo(user, QPoint()).x() + user->timeLabel()->width(), user->width());
    const QRect assistantBubble(assistant->bubble()->mapTo(assistant, QPoint()), assistant->bubble()->size());
    EXPECT_EQ(assistantBubble.left(), 0);
    EXPECT_LE(assistantBubble.width(), ChatBubble::maximumBubbleWidth);
    // More than three line heights show that the text really wrapped and was not cut off.
    EXPECT_GT(assistant->contentLabel()->height(), 3 * assistant->contentLabel()->fontMetrics().height());
    EXPECT_EQ(assistant->timeLabel()->mapTo(assistant, QPoint()).x(), 0);
}

// The screen over a store of its own, with a fixed clock.
class IntelViewTest : public ::testing::Test
{
protected:
    // The members below depend on those above: the defaults live in this directory, and
    // preferences and store use the defaults. Destruction runs backwards, so the view goes first
    // and the directory last.
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{defaults, dir.filePath(QStringLiteral("share"))};
    IntelStore store{defaults};
    IntelAIService service;
    QDateTime clock{QDate(2026, 12, 15), QTime(9, 0)};
    // Not owned here: the view becomes its parent in open(), so the pointer is valid only as long
    // as the view lives.
    IntelViewModel* vm = nullptr;
    std::unique_ptr<IntelView> view;

    // Tests seed the store and save their preferences before calling this, so the screen is built
    // over finished data.
    void open()
    {
        // The clock is passed as a function that reads the member, so the fixture must outlive the
        // model, and no result depends on the real date.
        auto* model = new IntelViewModel(store, preferences, service, [this] { return clock; });
        // Today's briefing counts as checked: nothing here asks a provider.
        model->setHasCheckedTodayIntel(true);
        vm = model;
        view = std::make_unique<IntelView>(model);
        // As a QObject child the model is deleted in the view's base destructor, after the view's
        // own destructor body has run.
        model->setParent(view.get());
        view->resize(1200, 900);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Adds an entry dated the given number of days before the fixed clock. setEntries takes the
    // whole list, so the existing entries are copied and extended. The returned copy has the same
    // id as the stored one, which lets a test recognise it.
    IntelEntry seed(int daysAgo, const QString& summary, const QStringList& keywords,
                    const QStringList& sources = {})
    {
        const QDateTime day = clock.addDays(-daysAgo);
        IntelEntry entry = IntelEntry::make(summary, summary + QStringLiteral("的正文"), sources, day, day);
        entry.keywords = keywords;
        QList<IntelEntry> all = store.entries();
        all.append(entry);
        store.setEntries(all);
        return entry;
    }
};

// A generation the provider refuses: the list stops saying it is being
// generated, and the provider's whole message shows, wrapped to the window.
TEST_F(IntelViewTest, AFailedGenerationEndsItsGeneratingStateAndShowsTheWholeError)
{
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    const QString message =
        QStringLiteral("The model `gpt-x` does not exist or you do not have access to it. Please check the list "
                       "of models your organization can use and choose one of them in the settings.");
    // The message sits inside an error object with a 404 status, the form from which the screen's
    // text is checked below.
    server.route(test::HttpMatch::any(),
                 test::HttpReply::json(404, QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                                                       QJsonObject{{QStringLiteral("message"), message},
                                                                                   {QStringLiteral("code"),
                                                                                    QStringLiteral("model_not_found")}}}})
                                                .toJson(QJsonDocument::Compact)));
    ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
    profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1");
    profile.defaultModel = QStringLiteral("gpt-x");
    preferences.saveProfile(profile);
    preferences.saveScenarioBinding({ai::AIScenario::intelGeneration, profile.id, std::nullopt, std::nullopt});
    open();
    // Narrow enough that the long message cannot fit on one line.
    view->resize(800, 600);
    QLabel* hint = nullptr;
    // The label is found by its text, since findChildren also returns widgets that are hidden.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text() == u"正在自动生成...")
            hint = label;
    }
    ASSERT_NE(hint, nullptr);
    auto* error = view->findChild<QLabel*>(QStringLiteral("intelError"));
    ASSERT_NE(error, nullptr);

    // open() marked today as checked. Clearing the mark lets the next call start a generation.
    vm->setHasCheckedTodayIntel(false);
    vm->checkAndGenerateTodayIntel();
    // Checked before the event loop runs again, so the hint has to appear as soon as the
    // generation starts.
    EXPECT_TRUE(hint->isVisible()) << "while it runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->errorMessage().has_value(); }, 10000));
    // Lets queued updates and layout finish before visibility and geometry are checked.
    QApplication::processEvents();
    EXPECT_FALSE(hint->isVisible()) << "the failed generation is over";
    EXPECT_TRUE(error->isVisible());
    // The text joins the failure, the status code, a hint about the model name and the provider's
    // own message in full.
    EXPECT_EQ(error->text(), QStringLiteral("生成情报失败: 请求失败 (状态码: 404): 模型不存在，请检查模型名称。服务商说明: ") +
                                 message);
    EXPECT_TRUE(error->wordWrap());
    // Maps the label's right edge into the view, so nested margins are taken into account.
    EXPECT_LE(error->mapTo(view.get(), QPoint(error->width(), 0)).x(), view->width()) << "nothing cut at the edge";
}

TEST_F(IntelViewTest, TheHistoryTabShowsNeitherDateBarNorChat)
{
    open();
    EXPECT_TRUE(view->divider()->isVisible());
    EXPECT_TRUE(view->chatPanel()->isVisible());
    EXPECT_EQ(view->chatPanel()->height(), 200);
    // The checks follow without a wait, so the screen has to switch its parts directly when the
    // model changes.
    vm->setSelectedTab(IntelTab::history);
    EXPECT_FALSE(view->dateEdit()->isVisible());
    EXPECT_FALSE(view->divider()->isVisible());
    EXPECT_FALSE(view->chatPanel()->isVisible());
    EXPECT_TRUE(view->calendar()->isVisible());
    EXPECT_EQ(view->calendar()->height(), 300);
    EXPECT_EQ(view->historyEmptyText()->text(), u"暂无历史情报");
    // A single blank already counts as a search here: the text changes from no history to no
    // match, although the store is empty in both cases.
    view->searchField()->setText(QStringLiteral(" "));
    EXPECT_EQ(view->historyEmptyText()->text(), u"未找到匹配的历史情报");
}

TEST_F(IntelViewTest, ACalendarDayWithEntriesHasADotAndOpensOnTheTodayTab)
{
    // Three days before 15 December is the 12th, the cell checked and clicked below.
    const IntelEntry past = seed(3, QStringLiteral("三天前"), {QStringLiteral("芯片")});
    open();
    vm->setSelectedTab(IntelTab::history);
    // The last of the three months is the clock's month, preceded by the two before it.
    ASSERT_EQ(view->calendar()->monthNames(), (QStringList{QStringLiteral("10月"), QStringLiteral("11月"),
                                                           QStringLiteral("12月")}));
    MonthCalendarView* december = view->calendar()->months().last();
    EXPECT_EQ(december->titleText(), u"2026年12月");
    EXPECT_TRUE(december->cell(12)->hasEntries());
    EXPECT_FALSE(december->cell(15)->hasEntries()) << "today is not marked";
    EXPECT_FALSE(december->cell(11)->hasEntries());

    // One click changes tab, date and selection together, and clears the mark that today has been
    // checked.
    QTest::mouseClick(december->cell(12), Qt::LeftButton);
    EXPECT_EQ(vm->selectedTab(), IntelTab::today);
    EXPECT_EQ(vm->selectedDate().date(), QDate(2026, 12, 12));
    EXPECT_FALSE(vm->hasCheckedTodayIntel());
    ASSERT_EQ(vm->entries().size(), 1);
    // The day's entry is selected without a click on its row, so the detail pane has something to
    // show.
    EXPECT_EQ(vm->selectedEntry()->id, past.id);
    EXPECT_EQ(view->dateEdit()->date(), QDate(2026, 12, 12));
    EXPECT_EQ(view->countLabel()->text(), u"1 条");
    EXPECT_EQ(view->detailPane()->bodyLabel()->text(), past.body);

    vm->setSelectedTab(IntelTab::history);
    // Each press goes back a whole quarter: October to December, then July to September, April to
    // June and January to March. Steps of one month would end at July.
    QTest::mouseClick(view->calendar()->previousButton(), Qt::LeftButton);
    QTest::mouseClick(view->calendar()->previousButton(), Qt::LeftButton);
    QTest::mouseClick(view->calendar()->previousButton(), Qt::LeftButton);
    EXPECT_EQ(view->calendar()->monthNames(),
              (QStringList{QStringLiteral("1月"), QStringLiteral("2月"), QStringLiteral("3月")}));
    EXPECT_EQ(view->calendar()->months().first()->titleText(), u"2026年1月");
}

TEST_F(IntelViewTest, AWordOfTheCloudFiltersTheGridAndASecondClickClearsIt)
{
    // Both entries share one keyword, but the test clicks one that belongs to the first entry
    // alone, so the filter must leave one card.
    seed(2, QStringLiteral("芯片新闻"), {QStringLiteral("芯片"), QStringLiteral("市场")});
    seed(4, QStringLiteral("汽车新闻"), {QStringLiteral("汽车"), QStringLiteral("市场")});
    open();
    vm->setSelectedTab(IntelTab::history);
    WordCloudView* cloud = view->wordCloud()->cloud();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud->wordWidget(QStringLiteral("芯片")) != nullptr; }, 2000));
    EXPECT_EQ(view->historyGrid()->cards().size(), 2);
    EXPECT_FALSE(view->keywordChip()->isVisible());
    EXPECT_FALSE(view->wordCloud()->clearButton()->isVisible());

    QTest::mouseClick(cloud->wordWidget(QStringLiteral("芯片")), Qt::LeftButton);
    // The click reaches the model through the word's callback, so the selection is polled before
    // the widgets are checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->selectedKeyword() == u"芯片"; }, 2000));
    EXPECT_TRUE(view->keywordChip()->isVisible());
    EXPECT_EQ(view->keywordText()->text(), u"筛选: 芯片");
    EXPECT_TRUE(view->wordCloud()->clearButton()->isVisible());
    ASSERT_EQ(view->historyGrid()->cards().size(), 1);
    EXPECT_EQ(view->historyGrid()->cards().first()->entry().summary, u"芯片新闻");

    // The word is looked up again instead of keeping its pointer across the filtering. Clicking
    // the selected word takes the filter off.
    QTest::mouseClick(cloud->wordWidget(QStringLiteral("芯片")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->selectedKeyword().has_value(); }, 2000));
    EXPECT_FALSE(view->keywordChip()->isVisible());
    EXPECT_FALSE(view->wordCloud()->clearButton()->isVisible());
    EXPECT_EQ(view->historyGrid()->cards().size(), 2);
}

// The pane is hidden until a card is chosen, takes a width of 400, and closes again when its entry
// is deleted.
TEST_F(IntelViewTest, ACardOpensTheDetailAtTheRight)
{
    seed(2, QStringLiteral("甲"), {QStringLiteral("芯片")}, {QStringLiteral("来源一")});
    open();
    vm->setSelectedTab(IntelTab::history);
    EXPECT_FALSE(view->historyDetailPane()->isVisible());
    ASSERT_EQ(view->historyGrid()->cards().size(), 1);
    HistoryIntelCard* card = view->historyGrid()->cards().first();
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->historyDetailPane()->isVisible(); }, 2000));
    EXPECT_EQ(view->historyDetailPane()->width(), 400);
    // The card is fetched from the grid again, so the check holds even if the selection rebuilt
    // the cards.
    EXPECT_TRUE(view->historyGrid()->cards().first()->isSelected());
    EXPECT_EQ(view->historyDetailPane()->summaryLabel()->text(), u"甲");
    EXPECT_EQ(view->historyDetailPane()->sourceTexts(), QStringList{QStringLiteral("来源一")});

    QTest::mouseClick(view->historyDetailPane()->deleteButton(), Qt::LeftButton);
    // One click on the button empties the store, with no confirmation step in between.
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_FALSE(view->historyDetailPane()->isVisible());
    EXPECT_EQ(view->historyEmptyText()->text(), u"暂无历史情报");
}

// The model's value sets the editor's height, which starts at 60. Sending depends on the text
// after trimming: blanks and a line break alone leave the button disabled.
TEST_F(IntelViewTest, TheInputFieldTakesItsBoundHeight)
{
    open();
    EXPECT_EQ(view->inputEditor()->height(), 60);
    vm->setInputFieldHeight(120);
    EXPECT_EQ(view->inputEditor()->height(), 120);
    EXPECT_FALSE(view->sendButton()->isEnabled());
    vm->setChatInput(QStringLiteral(" \n "));
    EXPECT_FALSE(view->sendButton()->isEnabled());
    vm->setChatInput(QStringLiteral("总结一下"));
    EXPECT_TRUE(view->sendButton()->isEnabled());
}

} // namespace
