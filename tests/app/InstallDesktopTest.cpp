// Installs the existing build into a fresh prefix, checks what the install
// lists, starts the installed program on the test desktop and removes the
// install again.
#include "FreePort.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using tarno::test::TestEnv;

// What a finished command left behind. The code is -1 unless the program ended normally, so
// comparing it with 0 also covers a crash, a timeout and a program that did not start.
struct Outcome
{
    int code = -1;
    QString output;
};

Outcome run(const QString& program, const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    // Error text is merged into the output, so a failed check can print all that the command said.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // This is also false when the program could not be started, so a tool that is not installed is
    // reported as "timed out" too.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Wait for the killed process to end, since QProcess should not be destroyed while its
        // program still runs.
        p.waitForFinished();
        return {-1, QStringLiteral("timed out")};
    }
    // After a crash exitCode() has no meaning, so it is replaced by -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The "key=value" lines of the entry's one group.
QHash<QString, QString> desktopEntry(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty table, and the checks on its values then fail one by one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QString> out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // Splits at the first "=", so a value may contain more of them. The group header has no
        // "=" and is skipped; "Name[ja]=x" gives the key "Name[ja]".
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            out.insert(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

// Reads app.name from one translation table in the source tree. A missing file, broken JSON or an
// absent key all give an empty string, so callers must rule that out before comparing: two empty
// names would match.
QString appNameIn(const QString& table)
{
    QFile f(TestEnv::sourceDir() + QStringLiteral("/src/preferences/i18n/") + table +
            QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("app.name")).toString();
}

// Runs a program and gathers its standard output as it arrives. The text grows only while events
// are processed, so wait with waitFor and do not read output() right after the start.
class Program
{
public:
    explicit Program(const QString& path)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNO_TIME_SCALE"), QStringLiteral("0.2"));
        m_process.setProcessEnvironment(env);
        // Connected before the start, so that no early line is missed.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += QString::fromUtf8(m_process.readAllStandardOutput()); });
        m_process.start(path, {});
    }
    // Ends the program even when an ASSERT leaves the test early, so it does not keep running with
    // its window. This happens in the destructor's body, while m_output still exists, because
    // waiting can deliver more output to the lambda above.
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QProcess& process() { return m_process; }
    const QString& output() const { return m_output; }
    // Searches all the text so far, so a line printed before the call counts as well. The order of
    // the lines is therefore not checked by calling this several times.
    bool waitFor(const QString& fragment, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return m_output.contains(fragment); }, timeoutMs);
    }

private:
    QProcess m_process;
    QString m_output;
};

// The id of the process's main (widest) window that the window manager shows.
QString mainWindowOf(qint64 pid)
{
    QString id;
    int widest = 0;
    const Outcome list = run(QStringLiteral("wmctrl"), {QStringLiteral("-lpG")}, 5000);
    for (const QString& row : list.output.split(u'\n', Qt::SkipEmptyParts)) {
        // Columns are padded, so simplified() reduces them to single spaces. They are id, desktop,
        // pid, x, y, width, height, host and title: in "0x3 0 4242 10 20 900 700 host title" the
        // pid is 4242 and the width 900. Spaces in a title only add columns at the end.
        const QStringList f = row.simplified().split(u' ');
        if (f.size() >= 7 && f.at(2).toLongLong() == pid && f.at(5).toInt() > widest) {
            widest = f.at(5).toInt();
            id = f.at(0);
        }
    }
    // Empty when the process has no window yet or wmctrl failed, so callers poll until it is set.
    return id;
}

// The steps build on each other: the manifest names the files, the entry's values are later held
// against the running window, and the uninstall goes through the same build folder. ASSERT guards
// the steps that later ones cannot do without.
TEST(InstallDesktopTest, InstallsStartsFromThePrefixAndUninstalls)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The program names its folders by its resolved path.
    const QString prefix = QDir(root.path()).canonicalPath() + QStringLiteral("/prefix");
    const QString buildDir = TestEnv::inBuildDir(QStringLiteral("."));

    // From the build folder as it is: nothing is built here.
    const Outcome install = run(QStringLiteral(TARNO_CMAKE),
                                {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.code, 0) << install.output.toStdString();

    // CMake writes this list into the build folder at each install, one absolute path on a line.
    QFile manifestFile(buildDir + QStringLiteral("/install_manifest.txt"));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const QStringList manifest = QString::fromUtf8(manifestFile.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QSet<QString> expected{
        QStringLiteral("bin/tarno"),
        QStringLiteral("share/applications/tarno.desktop"),
        QStringLiteral("share/icons/hicolor/scalable/apps/tarno.svg"),
        QStringLiteral("share/icons/hicolor/256x256/apps/tarno.png"),
        QStringLiteral("lib/tarno/libonnxruntime.so.1"),
        QStringLiteral("lib/tarno/tarno-diarization"),
        QStringLiteral("share/tarno/SpeakerDiarization/start_diarization_service.sh"),
    };
    QSet<QString> listed;
    for (const QString& path : manifest) {
        // The slash matters: without it, a neighbour such as "/tmp/a/prefix2" would count as
        // inside "/tmp/a/prefix". The + 1 below drops the same slash, which leaves "bin/tarno".
        ASSERT_TRUE(path.startsWith(prefix + u'/')) << "outside the prefix: " << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        listed.insert(path.mid(prefix.size() + 1));
    }
    // Comparing sets fails on an extra file as well as on a missing one, so a newly installed file
    // has to be added to the list above.
    EXPECT_EQ(listed, expected) << manifest.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/bin/tarno")).isExecutable());

    // The speaker-separation service's script and its folder are not writable
    // by others (the service search refuses such a script).
    const QFileInfo scripts(prefix + QStringLiteral("/share/tarno/SpeakerDiarization"));
    // Also searched for in the program's output below, so it must be spelled as the program prints
    // it.
    const QString script = scripts.filePath() + QStringLiteral("/start_diarization_service.sh");
    ASSERT_TRUE(scripts.isDir());
    // The folder counts as much as the script, since whoever may write to a folder can replace the
    // files in it.
    EXPECT_FALSE(scripts.permissions() & (QFile::WriteGroup | QFile::WriteOther));
    EXPECT_FALSE(QFileInfo(script).permissions() & (QFile::WriteGroup | QFile::WriteOther));
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/lib/tarno/tarno-diarization")).isExecutable());

    // The desktop entry.
    const QString entryPath = prefix + QStringLiteral("/share/applications/tarno.desktop");
    const Outcome validate = run(QStringLiteral("desktop-file-validate"), {entryPath}, 10000);
    EXPECT_EQ(validate.code, 0) << validate.output.toStdString();
    // The exit code alone is not enough, because warnings and hints need not change it.
    EXPECT_FALSE(validate.output.contains(QStringLiteral("error:"))) << validate.output.toStdString();
    EXPECT_FALSE(validate.output.contains(QStringLiteral("warning:"))) << validate.output.toStdString();
    // A hint names an entry that menus may file twice, such as one with two
    // main categories.
    EXPECT_FALSE(validate.output.contains(QStringLiteral("hint:"))) << validate.output.toStdString();
    const QHash<QString, QString> entry = desktopEntry(entryPath);
    EXPECT_EQ(entry.value(QStringLiteral("Type")), u"Application");
    EXPECT_EQ(entry.value(QStringLiteral("Name")), u"tarno");
    // Pairs a translation table with the locale used in the entry. They differ only for simplified
    // Chinese: zh-Hans.json is compared with Name[zh_CN].
    for (const auto& [table, locale] :
         {std::pair{"zh-Hans", "zh_CN"}, std::pair{"en", "en"}, std::pair{"ja", "ja"}, std::pair{"ko", "ko"},
          std::pair{"yue", "yue"}}) {
        const QString key = QStringLiteral("Name[%1]").arg(QLatin1String(locale));
        EXPECT_FALSE(appNameIn(QLatin1String(table)).isEmpty()) << table;
        EXPECT_EQ(entry.value(key), appNameIn(QLatin1String(table))) << key.toStdString();
    }
    // A full path, so the menu starts this copy whatever PATH holds.
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), prefix + QStringLiteral("/bin/tarno"));
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), u"tarno");
    EXPECT_EQ(entry.value(QStringLiteral("Categories")), u"Office;");

    // The icons.
    QImageReader png(prefix + QStringLiteral("/share/icons/hicolor/256x256/apps/tarno.png"));
    EXPECT_EQ(png.format(), "png");
    EXPECT_EQ(png.size(), QSize(256, 256));
    QImageReader svg(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/tarno.svg"));
    EXPECT_EQ(svg.format(), "svg");
    // The SVG is drawn in full, which needs Qt's SVG image plugin where the test runs.
    EXPECT_FALSE(svg.read().isNull()) << svg.errorString().toStdString();

    // The installed program finds the service script under its prefix and
    // starts the service installed with it.
    {
        // This replaces the defaults file under the current home folder, so the test needs a home
        // of its own.
        const QString config = QDir::homePath() + QStringLiteral("/.config/tarno");
        QDir().mkpath(config);
        // The file is closed at the end of this block, which writes it out before the program
        // starts and reads it.
        QFile f(config + QStringLiteral("/defaults.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"hasCompletedOnboarding": true, "autoStartDiarizationService": true,)"
                R"( "enableSpeakerDiarization": true})");
    }
    // The installed program runs its service on its usual port.
    const QString taken = tarno::test::portTakenMessage(50001);
    // Stop here if the port is in use, since the service could not listen on it and the waits
    // below would only run out.
    ASSERT_TRUE(taken.isEmpty()) << taken.toStdString();
    Program program(prefix + QStringLiteral("/bin/tarno"));
    ASSERT_TRUE(program.process().waitForStarted());
    EXPECT_TRUE(program.waitFor(QStringLiteral("✅ [DiarizationServiceManager] 找到脚本: ") + script))
        << program.output().toStdString();
    EXPECT_TRUE(program.waitFor(QStringLiteral("📝 [DiarizationService] 说话人分离服务已启动: http://127.0.0.1:50001")))
        << program.output().toStdString();
    EXPECT_TRUE(program.waitFor(QStringLiteral("✅ [DiarizationServiceManager] 服务已就绪"))) << program.output().toStdString();

    // Its main window carries the class the entry names, and an icon.
    QString window;
    // The window appears some time after the start. The assignment in the condition keeps the id
    // for the xprop calls.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(window = mainWindowOf(program.process().processId())).isEmpty(); }, 10000));
    const Outcome wmClass =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")}, 5000);
    // xprop prints two quoted names, the instance and then the class, so the end of the line is
    // the class. Desktops match it with StartupWMClass to group the window under the entry's icon.
    EXPECT_TRUE(wmClass.output.trimmed().endsWith(
        QStringLiteral("\"") + entry.value(QStringLiteral("StartupWMClass")) + QStringLiteral("\"")))
        << wmClass.output.toStdString();
    // An empty value would turn the check above into a search for two bare quotes, so it is ruled
    // out here.
    EXPECT_FALSE(entry.value(QStringLiteral("StartupWMClass")).isEmpty());
    const Outcome icon =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON")}, 5000);
    // The type in brackets is printed only when the property exists; otherwise xprop says that it
    // was not found.
    EXPECT_TRUE(icon.output.contains(QStringLiteral("_NET_WM_ICON(CARDINAL)")))
        << icon.output.left(200).toStdString();

    ::kill(static_cast<pid_t>(program.process().processId()), SIGTERM);
    // The program has to be gone before its files are removed. It gets SIGTERM and 15 seconds to
    // end by itself; the destructor kills it only if it is still running.
    EXPECT_TRUE(program.process().waitForFinished(15000));

    // Uninstalling removes what the manifest lists and the folders made for it,
    // under the prefix the manifest names.
    const Outcome uninstall =
        run(QStringLiteral("make"), {QStringLiteral("-s"), QStringLiteral("-C"), TestEnv::sourceDir(),
                                     QStringLiteral("uninstall"), QStringLiteral("BUILD=") + buildDir});
    EXPECT_EQ(uninstall.code, 0) << uninstall.output.toStdString();
    for (const QString& path : manifest)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // Only the program's own folders must disappear; shared ones such as share/applications are
    // not checked.
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/share/tarno")));
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/lib/tarno")));
}

} // namespace
