// A copy of this program laid out as an install ("<prefix>/bin" beside
// "<prefix>/lib/tarno" and "<prefix>/share/tarno") loads the ONNX Runtime
// installed with it, not the build's. The copy runs the disabled case below
// as a process of its own: the runtime is loaded once per process.
#include "platform/AppPaths.h"
#include "speech/OnnxRuntimeLibrary.h"
#include "speech/RecognitionPipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::speech;

namespace {

QString runtimeIn(const QString& prefix)
{
    return prefix + QStringLiteral("/lib/tarno/libonnxruntime.so.1");
}

} // namespace

TEST(InstalledRuntimeTest, AnInstalledProgramLoadsTheRuntimeInstalledWithIt)
{
    const QString buildRuntime = OnnxRuntimeLibrary::defaultPath();
    ASSERT_TRUE(QFileInfo(buildRuntime).isFile()) << buildRuntime.toStdString();

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString prefix = QDir(root.path()).canonicalPath() + QStringLiteral("/prefix");
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/lib/tarno")));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/share/tarno")));
    const QString program =
        prefix + QStringLiteral("/bin/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    ASSERT_TRUE(QFile::copy(buildRuntime, runtimeIn(prefix)));

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, {QStringLiteral("--gtest_also_run_disabled_tests"),
                          QStringLiteral("--gtest_filter=InstalledRuntimeTest.DISABLED_Installed")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] InstalledRuntimeTest.DISABLED_Installed")))
        << output.toStdString();
}

// Run only by the case above, from the copy under the prefix.
TEST(InstalledRuntimeTest, DISABLED_Installed)
{
    const QString prefix = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    EXPECT_EQ(platform::AppPaths::installedDataDir(), prefix + QStringLiteral("/share/tarno"));
    EXPECT_EQ(OnnxRuntimeLibrary::defaultPath(), runtimeIn(prefix));

    const RecognizerConfig config = RecognizerConfig::standard();
    EXPECT_EQ(config.onnxRuntimeLibrary, runtimeIn(prefix));
    EXPECT_TRUE(config.resourceFolders.contains(prefix + QStringLiteral("/share/tarno")))
        << config.resourceFolders.join(u' ').toStdString();

    ASSERT_NE(OnnxRuntimeLibrary::apiBase(config.onnxRuntimeLibrary), nullptr);
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    EXPECT_TRUE(mapped.contains(runtimeIn(prefix))) << "the runtime mapped is not the installed one";
}
