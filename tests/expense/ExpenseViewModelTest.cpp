/*
 * Drives an ExpenseViewModel through typed text and receipt images, with its services replaced by
 * lambdas, and checks what reaches a real ExpenseStore kept in a temporary directory. A test sets
 * the prepared answers, calls processWithAI, then reads the store, the success and error messages
 * and what the lambdas recorded. The lambdas call back before they return, so a run is over when
 * processWithAI returns. Reading image files and the fading of the success message do need the
 * event loop, and the tests wait for those. Answers and profiles are read at call time, so a test
 * may change them between two runs.
 */
#include "expense/ExpenseViewModel.h"

#include "LogCapture.h"
#include "ai/AIError.h"
#include "expense/ExpenseStore.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace tarno;
using namespace tarno::expense;

namespace {

// The text must parse, since the result is unwrapped without a check. Even 1e308 goes through
// here, so the range refusals tested below come from the view model and not from this parser.
Decimal dec(const char* text)
{
    return Decimal::fromText(QByteArrayView(text)).value();
}

// A null amount leaves the field unset, which is a different answer from "0". Arguments left out
// stay nullopt, so a test can tell a missing note from one that is present but empty.
ExpenseParsingResult answer(const char* amount, std::optional<QString> type = std::nullopt,
                            std::optional<QString> category = std::nullopt, std::optional<QString> note = std::nullopt,
                            std::optional<QString> date = std::nullopt)
{
    ExpenseParsingResult r;
    if (amount)
        r.amount = dec(amount);
    r.type = std::move(type);
    r.categoryName = std::move(category);
    r.note = std::move(note);
    r.date = std::move(date);
    return r;
}

// Sets the two fields the receipt run chooses a key by; the rest of the profile keeps its
// defaults.
ai::AIServiceProfile profile(ai::AIProtocolType type, const QString& key)
{
    ai::AIServiceProfile p;
    p.protocolType = type;
    p.apiKey = key;
    return p;
}

class ExpenseViewModelTest : public ::testing::Test
{
protected:
    // Builds from the bottom up: the store works on the defaults, and the services carry a plain
    // pointer to the store, so both must exist before the view model and outlive it.
    void SetUp() override
    {
        // Local times must not depend on the machine. tzset makes the C library read the changed
        // variable again.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        // The factor is set through a static call and would carry over into later tests, so
        // TearDown puts 1.0 back.
        platform::TimeScale::setFactor(0.01);
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        store = std::make_unique<ExpenseStore>(*defaults);
        ExpenseViewModel::Services services;
        services.store = store.get();
        services.scenario = [](QObject*, std::function<void(ai::ScenarioConfig)> then) { then({}); };
        // Reads the member when called, not when set up, so a test can swap the profiles between
        // two runs.
        services.profiles = [this](QObject*, std::function<void(QList<ai::AIServiceProfile>)> then) {
            then(profiles);
        };
        services.parseText = [this](const QString& text, const QList<ExpenseCategory>&, const ai::ScenarioConfig&,
                                    QObject*, ExpenseViewModel::ResultCallback done) {
            // Records the text before answering, so a test sees what was sent even when the answer
            // is an error.
            texts.append(text);
            done(textAnswer);
        };
        services.recognizeReceipt = [this](const QByteArray& image, const QString& key, const QList<ExpenseCategory>&,
                                           const std::optional<QString>& note, QObject*,
                                           ExpenseViewModel::ResultCallback done) {
            sentImages.append(image);
            keys.append(key);
            // A missing note is recorded as a visible mark, which keeps it apart from an empty one
            // and keeps this list in step with the images.
            notes.append(note.value_or(QStringLiteral("<none>")));
            // The image was appended just above, so size minus one is this request's index: the
            // third image takes answer 2. Past the end of the list the answer has no amount.
            // Clearing sentImages starts the count again at 0.
            done(receiptAnswers.value(sentImages.size() - 1, Result<ExpenseParsingResult>(answer(nullptr))));
        };
        // A fixed locale, so that whatever the view model derives from it is the same on every
        // machine.
        services.locale = [] { return QStringLiteral("zh_CN"); };
        viewModel = std::make_unique<ExpenseViewModel>(services);
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    // Chooses the files and waits for their reading, which runs off the
    // GUI thread.
    void addImages(const QStringList& paths)
    {
        viewModel->addImageFiles(paths);
        // Runs the event loop while it waits, so the finished reading can be delivered. A timeout
        // is recorded as a failure, but the calling test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !viewModel->isLoadingImages(); }, 5000));
    }
    // Each file holds its own number, "image-0", "image-1" and so on, so the tests can tell order
    // from content alone. A second call writes the same paths again.
    QStringList writeImages(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QStringLiteral("r%1.jpg").arg(i));
            // Local to the loop body, so the file is closed and its bytes written out before its
            // path is handed on.
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("image-") + QByteArray::number(i));
            paths.append(path);
        }
        return paths;
    }
    // Compares the type as well as the name, because 其他 exists for both income and expense. The id
    // is null when nothing matches.
    QUuid categoryId(const QString& name, ExpenseType type) const
    {
        for (const ExpenseCategory& c : store->categories()) {
            if (c.name == name && c.type == type)
                return c.id;
        }
        return {};
    }

    // Members are destroyed in reverse order: the view model goes first, then the store, the
    // defaults, and last the directory that holds their file.
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<ExpenseStore> store;
    std::unique_ptr<ExpenseViewModel> viewModel;
    // The first profile has no key and the wrong protocol, so a receipt run must look past it to
    // find "ds-key".
    QList<ai::AIServiceProfile> profiles{profile(ai::AIProtocolType::ollama, QString()),
                                         profile(ai::AIProtocolType::dashScope, QStringLiteral("ds-key"))};
    Result<ExpenseParsingResult> textAnswer = answer("35.00", QStringLiteral("expense"), QStringLiteral("餐饮"));
    // While this is empty, each receipt is answered without an amount.
    QList<Result<ExpenseParsingResult>> receiptAnswers;
    QStringList texts;
    QList<QByteArray> sentImages;
    QStringList keys;
    QStringList notes;
};

TEST_F(ExpenseViewModelTest, TypedTextBooksOneItemAndTheMessageGoes)
{
    EXPECT_EQ(viewModel->viewMode(), ExpenseViewMode::list);
    // The blanks and the line break around the text must be gone by the time it reaches the
    // parser, and the stored note uses the trimmed text too.
    viewModel->setInputText(QStringLiteral("  lunch 35 \n"));
    viewModel->processWithAI();
    EXPECT_EQ(texts, QStringList{QStringLiteral("lunch 35")});
    ASSERT_EQ(store->items().size(), 1);
    const ExpenseItem item = store->items().first();
    EXPECT_EQ(item.amount.toFixedText(2), QByteArray("35.00"));
    EXPECT_EQ(item.categoryId, categoryId(QStringLiteral("餐饮"), ExpenseType::expense));
    EXPECT_EQ(item.note, QStringLiteral("lunch 35")) << "no note in the answer: the text";
    EXPECT_FALSE(item.imageData);
    EXPECT_TRUE(viewModel->inputText().isEmpty());
    EXPECT_EQ(viewModel->aiSuccessMessage(), QStringLiteral("记账已保存：支出 ¥35.00"));
    EXPECT_FALSE(viewModel->isProcessingAI());
    // The success message clears itself after a delay, which can only happen while the event loop
    // runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !viewModel->aiSuccessMessage(); }, 2000));
}

TEST_F(ExpenseViewModelTest, TextResultRules)
{
    // A missing type counts as expense. A category must belong to the item's type: 餐饮 is an
    // expense category, so with income the item falls back to the income 其他. A missing note is
    // filled with the typed "t", while a note that is present but empty leaves the item without
    // one. A missing or negative amount is refused.
    const struct
    {
        Result<ExpenseParsingResult> result;
        const char16_t* error; // nullptr: stored
        const char16_t* category;
        ExpenseType type;
        std::optional<QString> note;
    } cases[] = {
        {answer("-20"), u"未能识别出金额", nullptr, ExpenseType::expense, std::nullopt},
        {answer(nullptr), u"未能识别出金额", nullptr, ExpenseType::expense, std::nullopt},
        {answer("5", QStringLiteral("Expense"), QStringLiteral("交通")), nullptr, u"交通", ExpenseType::expense,
         QStringLiteral("t")},
        {answer("5", QStringLiteral("income"), QStringLiteral("餐饮")), nullptr, u"其他", ExpenseType::income,
         QStringLiteral("t")},
        {answer("5", std::nullopt, std::nullopt, QString()), nullptr, u"其他", ExpenseType::expense, std::nullopt},
        {Result<ExpenseParsingResult>(ai::requestFailedError(401, QByteArrayLiteral("no"))),
         u"AI 处理失败: 请求失败 (状态码: 401): 认证失败，API Key 可能无效。服务商说明: no", nullptr, ExpenseType::expense, std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows share one store, so it is emptied for the count of one below to speak for this
        // row.
        store->setItems({});
        textAnswer = c.result;
        viewModel->setInputText(QStringLiteral("t"));
        viewModel->processWithAI();
        EXPECT_FALSE(viewModel->isProcessingAI());
        if (c.error) {
            EXPECT_EQ(viewModel->aiErrorMessage(), QString::fromUtf16(c.error));
            EXPECT_TRUE(store->items().isEmpty());
            // A failed run keeps the typed text, so the user can try again without typing it anew.
            EXPECT_EQ(viewModel->inputText(), QStringLiteral("t"));
            continue;
        }
        ASSERT_EQ(store->items().size(), 1);
        EXPECT_EQ(store->items().first().type, c.type);
        EXPECT_EQ(store->items().first().categoryId, categoryId(QString::fromUtf16(c.category), c.type));
        EXPECT_EQ(store->items().first().note, c.note);
    }
}

TEST_F(ExpenseViewModelTest, ResultDatesAreInternetDateTimesOnly)
{
    // Compared as instants, so the offset the result is expressed in does not matter: 12:00 at
    // +08:00 is 04:00 UTC.
    EXPECT_EQ(ExpenseViewModel::resultDate(QStringLiteral("2025-01-15T12:00:00+08:00"))->toMSecsSinceEpoch(),
              QDateTime(QDate(2025, 1, 15), QTime(4, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    EXPECT_TRUE(ExpenseViewModel::resultDate(QStringLiteral("2025-01-15T04:00:00Z")));
    // Refused are a date alone, a time without an offset, fractions of a second and a month 13.
    for (const char* text : {"2025-01-15", "2025-01-15T12:00:00", "2025-01-15T12:00:00.5Z", "2025-13-01T00:00:00Z", ""})
        EXPECT_FALSE(ExpenseViewModel::resultDate(QString::fromLatin1(text))) << text;
}

// A date without a time is not accepted by resultDate, so the item is dated with the moment of the
// run instead of 15 January.
TEST_F(ExpenseViewModelTest, DateOnlyResultsKeepTheRunsTime)
{
    textAnswer = answer("8", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("2025-01-15"));
    // The two readings enclose the run, which works because it ends within the call. Equal times
    // are allowed, as the clock may not advance in between.
    const QDateTime before = QDateTime::currentDateTime();
    viewModel->processWithAI(QStringLiteral("咖啡 8"));
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_GE(store->items().first().date, before);
    EXPECT_LE(store->items().first().date, after);

    receiptAnswers = {answer("3", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("2025-01-15"))};
    addImages(writeImages(1));
    viewModel->processWithAI(QStringLiteral("票"));
    ASSERT_EQ(store->items().size(), 2);
    // The receipt run starts after the first one ended, so the earlier upper bound serves as the
    // lower bound here.
    EXPECT_GE(store->items().last().date, after);
}

// Goes through the checks in turn: nothing given, an image without text, then both given but no
// usable key. None of them may reach a service or lose the chosen image.
TEST_F(ExpenseViewModelTest, InputChecksComeFirst)
{
    viewModel->setInputText(QStringLiteral("  "));
    QSignalSpy changes(viewModel.get(), &ExpenseViewModel::changed);
    viewModel->processWithAI();
    EXPECT_EQ(viewModel->aiErrorMessage(), QStringLiteral("请输入内容或上传图片"));
    // The missing file adds nothing, so exactly one image is left for the next check.
    addImages(writeImages(1) + QStringList{dir.filePath(QStringLiteral("missing.jpg"))});
    EXPECT_EQ(viewModel->selectedImages().size(), 1);
    viewModel->processWithAI();
    EXPECT_EQ(viewModel->aiErrorMessage(), QStringLiteral("请先输入文字说明或使用语音输入"));
    EXPECT_TRUE(sentImages.isEmpty());
    EXPECT_TRUE(texts.isEmpty());
    // A key counts only on a DashScope profile: here that one has none, and the "k" of the Ollama
    // profile must not be used for it.
    profiles = {profile(ai::AIProtocolType::dashScope, QString()), profile(ai::AIProtocolType::ollama, QStringLiteral("k"))};
    viewModel->processWithAI(QStringLiteral("票"));
    EXPECT_EQ(viewModel->aiErrorMessage(), QStringLiteral("请先在设置中配置阿里云 DashScope API Key"));
    EXPECT_EQ(viewModel->selectedImages().size(), 1);
}

// Receipt files are read off the GUI thread, in the order chosen; a file that
// cannot be read or is too large is left out and named.
TEST_F(ExpenseViewModelTest, ChosenImagesAreReadInTheBackgroundAndProblemsNamed)
{
    const QStringList good = writeImages(2);
    const QString big = dir.filePath(QStringLiteral("big.jpg"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte past the limit. Setting the length avoids having to write that much data.
        ASSERT_TRUE(file.resize(ExpenseViewModel::kMaxImageBytes + 1));
    }
    const QString locked = dir.filePath(QStringLiteral("locked.jpg"));
    {
        QFile file(locked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // Done after the file has been written and closed, since it takes away the right to write as
    // well.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Tries whether the lock holds for this user. The "unreadable" row follows the outcome: either
    // the file is named in the message, or its "x" is added like a normal image.
    const bool canLock = !QFile(locked).open(QIODevice::ReadOnly); // not so for root
    struct Case
    {
        const char* name;
        QStringList paths;
        QList<QByteArray> added;
        QStringList named; // file names the message carries
    };
    // A file that fails in the middle must not disturb the order of the others. A folder counts as
    // a failing file and is named by the last part of its path. For the large file the message
    // must give the limit as well as the name.
    const std::vector<Case> cases{
        {"two readable", good, {"image-0", "image-1"}, {}},
        {"missing between", {good[0], dir.filePath(QStringLiteral("missing.jpg")), good[1]},
         {"image-0", "image-1"}, {QStringLiteral("missing.jpg")}},
        {"too large", {big, good[1]}, {"image-1"}, {QStringLiteral("big.jpg"), QStringLiteral("20 MB")}},
        {"a folder", {dir.path()}, {}, {QFileInfo(dir.path()).fileName()}},
        {"unreadable", {locked}, canLock ? QList<QByteArray>{} : QList<QByteArray>{"x"},
         canLock ? QStringList{QStringLiteral("locked.jpg")} : QStringList{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one view model, so images of the row before are removed first. The loop
        // relies on removeImage taking effect at once.
        while (!viewModel->selectedImages().isEmpty())
            viewModel->removeImage(viewModel->selectedImages().first().id);
        // A reading without problems must leave an earlier message as it was, neither cleared nor
        // replaced.
        const std::optional<QString> before = viewModel->aiErrorMessage();
        test::LogCapture log;
        viewModel->addImageFiles(c.paths);
        // Checked before the event loop runs again, so nothing can have been delivered yet.
        EXPECT_TRUE(viewModel->isLoadingImages()) << "the GUI thread does not wait for the files";
        EXPECT_TRUE(viewModel->selectedImages().isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isLoadingImages(); }, 5000));
        QList<QByteArray> added;
        for (const SelectedImage& image : viewModel->selectedImages())
            added << image.data;
        EXPECT_EQ(added, c.added);
        if (c.named.isEmpty()) {
            EXPECT_EQ(viewModel->aiErrorMessage(), before);
        } else {
            ASSERT_TRUE(viewModel->aiErrorMessage().has_value());
            // Each part has to appear in the message and also in a log line with the reading
            // prefix, so the "20 MB" limit is logged too.
            for (const QString& part : c.named) {
                EXPECT_TRUE(viewModel->aiErrorMessage()->contains(part)) << part.toStdString();
                const QStringList logged = log.matching({QStringLiteral("❌ [ExpenseViewModel] 读取图片失败: ")});
                EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                                        [&](const QString& line) { return line.contains(part); }))
                    << "logged";
            }
        }
    }
    // A second choice made while the first is read follows it.
    while (!viewModel->selectedImages().isEmpty())
        viewModel->removeImage(viewModel->selectedImages().first().id);
    // Two calls with no event loop in between, so the second comes while the first is still
    // loading. The images must follow the order of the calls, and the same file chosen twice gives
    // two images.
    viewModel->addImageFiles({good[1]});
    viewModel->addImageFiles({good[0], good[0]});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isLoadingImages(); }, 5000));
    QList<QByteArray> added;
    // Images are removed by id, so two copies of one file need different ids.
    QSet<QUuid> ids;
    for (const SelectedImage& image : viewModel->selectedImages()) {
        added << image.data;
        ids.insert(image.id);
    }
    EXPECT_EQ(added, (QList<QByteArray>{"image-1", "image-0", "image-0"}));
    EXPECT_EQ(ids.size(), 3) << "each a fresh id";
}

TEST_F(ExpenseViewModelTest, ReceiptsMergeIntoOneItem)
{
    // The second answer has no category and no date, so the item takes both from the first. The
    // amounts add up to 100 + 150 = 250.
    receiptAnswers = {answer("100", QStringLiteral("expense"), QStringLiteral("交通"), QStringLiteral("G1"),
                             QStringLiteral("2025-01-15T10:00:00+08:00")),
                      answer("150", QStringLiteral("expense"), std::nullopt, QStringLiteral("G2"))};
    addImages(writeImages(2));
    viewModel->setInputText(QStringLiteral("出差"));
    viewModel->processWithAI();
    EXPECT_EQ(sentImages, (QList<QByteArray>{"image-0", "image-1"}));
    EXPECT_EQ(keys, (QStringList{QStringLiteral("ds-key"), QStringLiteral("ds-key")}));
    EXPECT_EQ(notes.first(), QStringLiteral("出差"));
    ASSERT_EQ(store->items().size(), 1);
    const ExpenseItem item = store->items().first();
    EXPECT_EQ(item.amount, dec("250"));
    EXPECT_EQ(item.categoryId, categoryId(QStringLiteral("交通"), ExpenseType::expense));
    // 10:00 at +08:00 is 02:00 UTC.
    EXPECT_EQ(item.date.toMSecsSinceEpoch(),
              QDateTime(QDate(2025, 1, 15), QTime(2, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    // The notes of the receipts come first, in order, and the typed text closes the line.
    EXPECT_EQ(item.note, QStringLiteral("G1；G2；出差"));
    // The images are stored as one run of bytes, end to end in the order chosen.
    EXPECT_EQ(item.imageData, QByteArray("image-0image-1"));
    EXPECT_TRUE(viewModel->selectedImages().isEmpty());
    EXPECT_EQ(viewModel->aiSuccessMessage(), QStringLiteral("记账已保存：支出 ¥250.00"));
}

TEST_F(ExpenseViewModelTest, ReceiptsWithoutAmountStillStoreAnItem)
{
    // Neither receipt has a usable amount, and the first one's income, 工资 and "x" are dropped with
    // it. The item falls back to expense, 其他 and the typed text. A text run without an amount
    // stores nothing, so the two paths differ here.
    receiptAnswers = {answer(nullptr, QStringLiteral("income"), QStringLiteral("工资"), QStringLiteral("x")),
                      answer("0")};
    addImages(writeImages(2));
    viewModel->processWithAI(QStringLiteral("两张"));
    ASSERT_EQ(store->items().size(), 1);
    const ExpenseItem item = store->items().first();
    EXPECT_TRUE(item.amount.isZero());
    EXPECT_EQ(item.type, ExpenseType::expense);
    EXPECT_EQ(item.categoryId, categoryId(QStringLiteral("其他"), ExpenseType::expense));
    EXPECT_EQ(item.note, QStringLiteral("两张"));
}

TEST_F(ExpenseViewModelTest, AFailingReceiptEndsTheRun)
{
    // The third of five answers fails. Receipts are sent one after another, so the fourth and
    // fifth are never requested, and the 1 and 2 already recognized are not stored.
    receiptAnswers = {answer("1"), answer("2"), Result<ExpenseParsingResult>(ai::networkError(QStringLiteral("断开"))),
                      answer("4"), answer("5")};
    addImages(writeImages(5));
    test::LogCapture log;
    viewModel->processWithAI(QStringLiteral("五张"));
    EXPECT_EQ(sentImages.size(), 3);
    EXPECT_EQ(viewModel->aiErrorMessage(), QStringLiteral("AI 处理失败: 网络错误: 断开"));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [ExpenseViewModel] AI 处理失败: 网络错误: 断开")));
    // Even the images that were answered stay, so another try sends the whole set.
    EXPECT_EQ(viewModel->selectedImages().size(), 5);
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(viewModel->isProcessingAI());
}

// A model's amount, or a sum of receipts, the list could not read back is
// refused before anything is stored.
TEST_F(ExpenseViewModelTest, AmountsPastTheRangeAreRefused)
{
    receiptAnswers = {answer("1e308"), answer("1e308")};
    addImages(writeImages(2));
    viewModel->processWithAI(QStringLiteral("两张"));
    EXPECT_EQ(viewModel->aiErrorMessage(), QStringLiteral("金额超出范围"));
    EXPECT_FALSE(viewModel->isProcessingAI());
    EXPECT_EQ(viewModel->selectedImages().size(), 2) << "the input stays for another try";
    // The sum is 1.2e38, above the 1e38 that is refused below for a single amount.
    receiptAnswers = {answer("6e37"), answer("6e37")};
    // The index into receiptAnswers comes from this list. Without the reset the second run could
    // read past the two new answers.
    sentImages.clear();
    viewModel->processWithAI(QStringLiteral("两张"));
    EXPECT_EQ(viewModel->aiErrorMessage(), QStringLiteral("金额超出范围")) << "each in range, the sum is not";
    // With images left the next runs would take the receipt path; the loop below is about typed
    // text.
    while (!viewModel->selectedImages().isEmpty())
        viewModel->removeImage(viewModel->selectedImages().first().id);
    // The last amount has 40 digits, so plain digits are held to the same range as the exponent
    // form.
    for (const char* amount : {"1e308", "1e38", "1234567890123456789012345678901234567890"}) {
        textAnswer = answer(amount, QStringLiteral("expense"), QStringLiteral("餐饮"));
        viewModel->processWithAI(QStringLiteral("午饭"));
        EXPECT_EQ(viewModel->aiErrorMessage(), QStringLiteral("金额超出范围")) << amount;
    }
    EXPECT_TRUE(store->items().isEmpty());
    // Writes out what is pending, then reads the same defaults through a second store: a refused
    // amount must not turn up after a restart either.
    ASSERT_TRUE(store->flush());
    ExpenseStore restarted(*defaults);
    EXPECT_TRUE(restarted.items().isEmpty());
}

TEST_F(ExpenseViewModelTest, FiltersAndAmounts)
{
    // Noon in the zone the fixture sets, well away from a change of day.
    const auto at = [](int d) { return QDateTime(QDate(2024, 5, d), QTime(12, 0), QTimeZone("Asia/Shanghai")); };
    ExpenseItem a;
    a.id = QUuid::createUuid();
    a.type = ExpenseType::income;
    a.date = at(1);
    // Copies of a get their own id; c changes only its date and so stays an income item.
    ExpenseItem b = a;
    b.id = QUuid::createUuid();
    b.type = ExpenseType::expense;
    b.date = at(2);
    ExpenseItem c = a;
    c.id = QUuid::createUuid();
    c.date = at(3);
    store->setItems({a, b, c});
    viewModel->setSelectedType(ExpenseType::income);
    EXPECT_EQ(viewModel->filteredItems().size(), 2);
    // The filters combine: b is an expense and c lies a day past the range, which leaves a. Its
    // date equals the lower bound, so the bound itself belongs to the range.
    viewModel->setSelectedDateRange(ExpenseViewModel::DateRange{at(1), at(2)});
    ASSERT_EQ(viewModel->filteredItems().size(), 1);
    EXPECT_EQ(viewModel->filteredItems().first().id, a.id);
    // Without a type b comes back. Its date equals the upper bound, which is included as well.
    viewModel->setSelectedType(std::nullopt);
    EXPECT_EQ(viewModel->filteredItems().size(), 2);
    // Thousands are grouped and two decimals are shown, with no currency sign; the ¥ in the
    // success message is added elsewhere.
    EXPECT_EQ(viewModel->formatAmount(dec("1234.5")), QStringLiteral("1,234.50"));
    EXPECT_EQ(viewModel->formatAmount(dec("0")), QStringLiteral("0.00"));
}

} // namespace
