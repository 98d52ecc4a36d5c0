/*
 * Drives the onboarding page model over a real defaults store, preferences, localization and
 * downloader, all rooted in one temporary directory. A test calls open() to build those services
 * and then wizard() to wrap them in a model, so the order matters: the model receives raw pointers
 * to what open() created. Results are read back through the current step, the stored keys, a
 * dismissal counter and a per-key tally of change signals. Table-driven tests wipe the directory
 * and reopen everything for each row, while the fixture's counters persist until they are reset.
 */
#include "platform/DefaultsStore.h"
#include "preferences/LocalizationManager.h"
#include "preferences/UserPreferences.h"
#include "settings/OnboardingModel.h"
#include "speech/ModelDownloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using settings::OnboardingModel;

namespace {

class OnboardingModelTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the downloader, localization and preferences go
    // before the store they were built on, and the directory goes last.
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> store;
    std::unique_ptr<preferences::UserPreferences> prefs;
    std::unique_ptr<preferences::LocalizationManager> localization;
    std::unique_ptr<speech::ModelDownloader> downloader;
    QStringList preferred;
    int dismissed = 0;
    // Counts change signals per key. A key that never fired reads as 0 through value().
    QHash<QString, int> writes;

    // The seed runs before the preferences exist and before the counter is connected, so services
    // start from the seeded values and seeding adds nothing to writes.
    void open(const std::function<void(platform::DefaultsStore&)>& seed = {})
    {
        store = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        if (seed)
            seed(*store);
        prefs = std::make_unique<preferences::UserPreferences>(*store, dir.path());
        localization = std::make_unique<preferences::LocalizationManager>(*prefs);
        speech::ModelDownloader::Options options;
        options.modelsDirectory = dir.filePath(QStringLiteral("models"));
        downloader = std::make_unique<speech::ModelDownloader>(*prefs, options);
        QObject::connect(store.get(), &platform::DefaultsStore::changed, store.get(),
                         [this](const QString& key) { ++writes[key]; });
    }
    // The language callback captures the fixture, so it returns whatever preferred holds when the
    // model asks, not when the model was built.
    std::unique_ptr<OnboardingModel> wizard()
    {
        return std::make_unique<OnboardingModel>(
            settings::OnboardingServices{prefs.get(), localization.get(), downloader.get(),
                                         [this] { return preferred; }},
            [this] { ++dismissed; });
    }
    // With the model's own token table and statistics beside it.
    void placeModel()
    {
        // Opening a file for writing does not create missing folders, so the directory has to
        // exist first. The files stay empty.
        QDir().mkpath(dir.filePath(QStringLiteral("models")));
        for (const char* name : {"models/model.onnx", "models/tokens.json", "models/am.mvn"}) {
            QFile file(dir.filePath(QLatin1StringView(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
};

TEST_F(OnboardingModelTest, ButtonBarPerPageAndWhatEachPressDoes)
{
    struct Case
    {
        int step;
        bool modelDownloaded;
        bool hasKey;
        bool previous;
        bool skip;
        const char16_t* primary;
        bool enabled;
        int afterPrimary; // -1: completes
    };
    // On page 3 the key picks the ending: without one the primary button leads to page 4, with one
    // it completes at once. On page 2 without a model the button is disabled and pressing it
    // leaves the step at 2.
    const Case cases[] = {
        {0, false, false, false, false, u"onboarding.next", true, 1},
        {1, false, false, true, false, u"onboarding.next", true, 2},
        {2, false, false, true, false, u"onboarding.next", false, 2},
        {2, true, false, true, false, u"onboarding.next", true, 3},
        {3, true, false, true, true, u"onboarding.next", true, 4},
        {3, true, true, true, true, u"onboarding.complete", true, -1},
        {4, true, false, true, false, u"onboarding.complete", true, -1},
        {4, true, true, true, false, u"onboarding.complete", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " model " << c.modelDownloaded << " key " << c.hasKey);
        // Removing the directory drops the previous row's defaults and model files; the same path
        // is then recreated for the new store.
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        dismissed = 0;
        open();
        if (c.modelDownloaded)
            placeModel();
        prefs->setIsModelDownloaded(c.modelDownloaded);
        auto w = wizard();
        for (int i = 0; i < c.step; ++i) {
            // Page 2 does not let go without a model, so rows that start at page 3 or 4 need it in
            // place before this press.
            if (i == 2) {
                prefs->setIsModelDownloaded(true);
                placeModel();
            }
            w->primary();
            QTRY_COMPARE_WITH_TIMEOUT(w->currentStep(), i + 1, 5000);
        }
        prefs->setIsModelDownloaded(c.modelDownloaded);
        // Set after the walk on purpose. With a key already present, the press on page 3 would
        // complete the wizard, and the row for page 4 with a key could not be reached.
        w->setAiConfigHasAPIKey(c.hasKey);
        const OnboardingModel::ButtonBar bar = w->buttonBar();
        EXPECT_EQ(bar.previous, c.previous);
        EXPECT_EQ(bar.skip, c.skip);
        EXPECT_EQ(bar.primaryKey, QString::fromUtf16(c.primary));
        EXPECT_EQ(bar.primaryEnabled, c.enabled);
        w->primary();
        if (c.afterPrimary < 0) {
            EXPECT_EQ(dismissed, 1);
            EXPECT_EQ(store->boolValue(QStringLiteral("hasCompletedOnboarding")), true);
            continue;
        }
        if (c.step == 2 && c.enabled) {
            w->primary(); // a second press while the check runs is one page, not two
            EXPECT_EQ(w->currentStep(), 2) << "moves only once its check answers";
        }
        QTRY_COMPARE_WITH_TIMEOUT(w->currentStep(), c.afterPrimary, 5000);
        // Gives a second check result time to arrive. If both presses had counted, the step would
        // go from 3 to 4 here.
        QTest::qWait(50);
        EXPECT_EQ(w->currentStep(), c.afterPrimary);
        EXPECT_EQ(dismissed, 0);
        if (c.step >= 1) {
            w->previous();
            EXPECT_EQ(w->currentStep(), c.afterPrimary - 1);
        }
    }
}

TEST_F(OnboardingModelTest, SkipLeadsToTheGuideWhateverThePageHolds)
{
    open();
    placeModel();
    prefs->setIsModelDownloaded(true);
    auto w = wizard();
    // No waiting between presses: pages 0 and 1 must advance immediately, and the third press is
    // the one whose answer is waited for.
    w->primary();
    w->primary();
    w->primary();
    QTRY_COMPARE(w->currentStep(), 3);
    // With a key the primary button would finish from here, so this shows that skip still goes to
    // page 4 without dismissing.
    w->setAiConfigHasAPIKey(true);
    w->skip();
    EXPECT_EQ(w->currentStep(), 4);
    EXPECT_EQ(dismissed, 0);
}

TEST_F(OnboardingModelTest, OnShowSettlesTheLanguages)
{
    struct Case
    {
        // nullopt leaves the key out of the store altogether, which is a different starting point
        // from a stored value.
        std::optional<QString> recognition;
        std::optional<QString> interface;
        QStringList preferred;
        const char16_t* recognitionAfter;
        const char16_t* interfaceAfter;
        int defaultLanguageWrites;
    };
    // A preferred "ja" is adopted in the second row, while "ja-JP" in the third falls back to
    // zh-Hans, so a region suffix does not match. In the first row no interface language is
    // stored, and zh-Hans results even though "ja" is preferred.
    const Case cases[] = {
        {QStringLiteral(""), std::nullopt, {QStringLiteral("ja")}, u"zh", u"zh-Hans", 1},
        {QStringLiteral("auto"), QStringLiteral(""), {QStringLiteral("ja")}, u"zh", u"ja", 2},
        {QStringLiteral("nospeech"), QStringLiteral(""), {QStringLiteral("ja-JP")}, u"nospeech", u"zh-Hans", 2},
        {QStringLiteral("en"), QStringLiteral(""), {}, u"en", u"zh-Hans", 2},
        {std::nullopt, QStringLiteral("ja"), {QStringLiteral("en")}, u"zh", u"ja", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.recognitionAfter).toStdString());
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        open([&](platform::DefaultsStore& s) {
            if (c.recognition)
                s.setString(QStringLiteral("voiceInputLanguage"), *c.recognition);
            if (c.interface)
                s.setString(QStringLiteral("defaultLanguage"), *c.interface);
        });
        // The tally outlives a row, so counts from the row before must go before prepareOnShow()
        // is measured.
        writes.clear();
        preferred = c.preferred;
        auto w = wizard();
        w->prepareOnShow();
        // An explicit choice such as "en" stays as stored, whereas "auto" is replaced by "zh" in
        // the store itself, not just in what the preference returns.
        EXPECT_EQ(store->stringValue(QStringLiteral("voiceInputLanguage")).value_or(QString()),
                  c.recognition && *c.recognition != u"" && *c.recognition != u"auto" ? *c.recognition
                                                                                       : QString::fromUtf16(c.recognitionAfter));
        EXPECT_EQ(prefs->voiceInputLanguage(), QString::fromUtf16(c.recognitionAfter));
        EXPECT_EQ(store->stringValue(QStringLiteral("defaultLanguage")), QString::fromUtf16(c.interfaceAfter));
        EXPECT_EQ(store->stringListValue(QStringLiteral("AppleLanguages")),
                  QStringList{QString::fromUtf16(c.interfaceAfter)});
        EXPECT_EQ(writes.value(QStringLiteral("defaultLanguage")), c.defaultLanguageWrites);
        // Written once even in rows where defaultLanguage is written twice.
        EXPECT_EQ(writes.value(QStringLiteral("AppleLanguages")), 1);
        EXPECT_EQ(writes.value(QStringLiteral("voiceInputLanguage")),
                  (!c.recognition || *c.recognition == u"" || *c.recognition == u"auto") ? 1 : 0);
    }
}

TEST_F(OnboardingModelTest, CompleteFromASheetAfterTheFirstRun)
{
    open([](platform::DefaultsStore& s) { s.setBool(QStringLiteral("hasCompletedOnboarding"), true); });
    writes.clear();
    auto w = wizard();
    w->complete();
    EXPECT_EQ(dismissed, 1);
    // The flag was already true, so this expects complete() to write it again and the store to
    // signal even though the value is equal.
    EXPECT_EQ(writes.value(QStringLiteral("hasCompletedOnboarding")), 1);
    EXPECT_TRUE(prefs->hasCompletedOnboarding());
}

TEST_F(OnboardingModelTest, AModelFoundOnShowEnablesNextAndNothingSetsItFalse)
{
    open();
    auto w = wizard();
    w->prepareOnShow();
    // Lets the event loop run so that a late result of the model lookup would show up. No model
    // files were placed here.
    QTest::qWait(100);
    EXPECT_FALSE(prefs->isModelDownloaded());
    // A missing key also reads as false, so this check tells an untouched preference from one that
    // was explicitly stored as false.
    EXPECT_FALSE(store->contains(QStringLiteral("isModelDownloaded")));
}

} // namespace
