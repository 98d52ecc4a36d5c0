// GUI-thread time of one keystroke in the wizard's key field with 6 and 50
// profiles and the log lines a typed key leaves, the settings sheet's first
// paint and each tab switch (median of 20), and one wizard page change.
#include "../Verdict.h"

#include "ai/AIServiceProfile.h"
#include "ai/ApiKeyStore.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "preferences/LocalizationManager.h"
#include "preferences/UserPreferences.h"
#include "settings/OnboardingModel.h"
#include "settings/SettingsTab.h"
#include "settings/screens/AIConfigurationStep.h"
#include "settings/screens/OnboardingView.h"
#include "settings/screens/SettingsView.h"
#include "settings/screens/TabBar.h"
#include "settings/screens/TabBarItem.h"
#include "speech/ModelDownloader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarno;

namespace {

// Keys in memory, answered at once.
class MemoryKeyStore final : public ai::ApiKeyStore
{
public:
    void readKey(const QUuid& profile, QObject*, ReadCallback done) override
    {
        done(m_items.contains(profile) ? std::optional(m_items.value(profile)) : std::nullopt);
    }
    void writeKey(const QUuid& profile, const QString& key, QObject*, DoneCallback done) override
    {
        m_items.insert(profile, key);
        done(Result<void>());
    }
    void removeKey(const QUuid& profile, QObject*, DoneCallback done) override
    {
        m_items.remove(profile);
        done(Result<void>());
    }

private:
    QHash<QUuid, QString> m_items;
};

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

struct Typing
{
    double worstMs = 0;
    qsizetype logLines = 0;
    qsizetype keystrokes = 0;
};

Typing keystrokes(int profileCount)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    defaults.setBool(QStringLiteral("hasMigratedAIConfig"), true);
    MemoryKeyStore keys;
    preferences::UserPreferences prefs(defaults, dir.path(), static_cast<ai::ApiKeyStore*>(&keys));
    QList<ai::AIServiceProfile> profiles;
    const ai::AIProtocolType types[] = {ai::AIProtocolType::ollama, ai::AIProtocolType::openAI,
                                        ai::AIProtocolType::claude, ai::AIProtocolType::gemini};
    for (int i = 0; i < profileCount; ++i) {
        ai::AIServiceProfile p = ai::AIServiceProfile::withProtocol(types[i % 4]);
        p.name = QStringLiteral("服务 %1").arg(i);
        p.isDefault = i == 0;
        profiles << p;
    }
    prefs.setAiServiceProfiles(profiles);
    settle();
    settings::AIConfigurationStep step(prefs, [](bool) {});
    step.resize(720, 600);
    step.show();
    settle();
    QLineEdit* field = step.keyField();
    field->setFocus();
    std::vector<double> times;
    const QString key = QStringLiteral("sk-0123456789abcdef0123456789abcdef0123");
    qsizetype lines = 0;
    const LogSink previous = setLogSink([&lines](const QString&) { ++lines; });
    for (QChar c : key) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(field, c.toLatin1());
        settle();
        times.push_back(ms(t));
    }
    // The edit ends as the focus leaves the field.
    field->clearFocus();
    settle();
    setLogSink(previous);
    const Typing typing{*std::max_element(times.begin(), times.end()), lines, key.size()};
    std::printf("AI key field, %d profiles: one keystroke median %.2f ms, worst %.2f ms (target <= 2 ms); "
                "%lld log lines for the typed key\n",
                profileCount, median(times), typing.worstMs, static_cast<long long>(lines));
    return typing;
}

struct Sheet
{
    double firstPaintMs = 0;
    double worstTabMs = 0;
    QString worstTab;
};

Sheet sheet()
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences prefs(defaults, dir.path());
    preferences::LocalizationManager localization(prefs);
    prefs.setEnableVoiceInput(true);
    QElapsedTimer t;
    t.start();
    settings::SettingsView view(prefs, localization, settings::SettingsHooks{}, QVariantMap{}, [] {});
    view.resize(900, 700);
    view.show();
    view.grab();
    Sheet out;
    out.firstPaintMs = ms(t);
    std::printf("settings sheet: open to first paint %.1f ms\n", out.firstPaintMs);
    settle();
    const settings::SettingsTab order[] = {settings::SettingsTab::aiModel, settings::SettingsTab::meeting,
                                           settings::SettingsTab::email, settings::SettingsTab::data,
                                           settings::SettingsTab::quick};
    QHash<int, std::vector<double>> times;
    for (int round = 0; round < 20; ++round) {
        for (settings::SettingsTab tab : order) {
            t.restart();
            view.tabBar()->item(tab)->click();
            view.grab();
            times[int(tab)].push_back(ms(t));
            settle();
        }
    }
    for (settings::SettingsTab tab : order) {
        const double m = median(times[int(tab)]);
        std::printf("settings sheet: switch to %s, build and paint, median of 20: %.1f ms (target <= 50 ms)\n",
                    settings::rawValue(tab).toString().toUtf8().constData(), m);
        if (m >= out.worstTabMs) {
            out.worstTabMs = m;
            out.worstTab = settings::rawValue(tab).toString();
        }
    }
    return out;
}

void wizard()
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences prefs(defaults, dir.path());
    preferences::LocalizationManager localization(prefs);
    speech::ModelDownloader::Options options;
    options.modelsDirectory = dir.filePath(QStringLiteral("models"));
    speech::ModelDownloader downloader(prefs, options);
    settings::OnboardingView view({&prefs, &localization, &downloader, [] { return QStringList(); }}, [] {});
    view.show();
    view.grab();
    settle();
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        view.primaryButton()->click(); // language → shortcut
        view.grab();
        times.push_back(ms(t));
        settle();
        view.previousButton()->click();
        settle();
    }
    std::printf("wizard: page change, build and paint, median of 20: %.1f ms\n", median(times));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const Typing few = keystrokes(6);
    const Typing many = keystrokes(50);
    const Sheet tabs = sheet();
    wizard();
    const auto msText = [](double v) { return QString::number(v, 'f', 2) + QStringLiteral(" ms"); };
    bench::benchVerdict(QStringLiteral("settings: AI key field keystroke <= 2 ms worst, 50 profiles"), msText(many.worstMs),
                 QStringLiteral("6 profiles ") + msText(few.worstMs), many.worstMs <= 2.0);
    bench::benchVerdict(QStringLiteral("settings: a typed key logs one line, not one per keystroke"),
                 QStringLiteral("%1 lines for %2 keystrokes, 50 profiles").arg(many.logLines).arg(many.keystrokes),
                 QStringLiteral("6 profiles %1 lines").arg(few.logLines), many.logLines == 1 && few.logLines == 1);
    bench::benchVerdict(QStringLiteral("settings: tab switch <= 50 ms, median of 20, every tab"),
                 QStringLiteral("worst %1 ").arg(tabs.worstTab) + msText(tabs.worstTabMs),
                 QStringLiteral("sheet open to first paint ") + msText(tabs.firstPaintMs), tabs.worstTabMs <= 50.0);
    return 0;
}
