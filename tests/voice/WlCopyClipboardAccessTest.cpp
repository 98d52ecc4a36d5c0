// The wl-copy clipboard with a stand-in wl-copy on PATH that holds on to
// the text until the test lets it go, as a slow or loaded machine would.
#include "voice/WlCopyClipboardAccess.h"

#include "platform/TimeScale.h"
#include "voice/TextInsertionService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarno;
using voice::WlCopyClipboardAccess;

namespace {

// Each run writes its input to copied<first argument>, then waits (up to
// ten seconds) for the file "release" and exits with the code in "exit".
constexpr char kFakeWlCopy[] = R"(#!/bin/sh
dir=$(dirname "$0")
input="$dir/input.$$"
cat > "$input"
i=0
while [ ! -e "$dir/release" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
mv "$input" "$dir/copied$1"
exit $(cat "$dir/exit" 2>/dev/null || echo 0)
)";

class WlCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile script(m_dir.filePath(QStringLiteral("wl-copy")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kFakeWlCopy);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_path);
    }
    void TearDown() override { qputenv("PATH", m_path); }

    QString copied(const QString& argument = {}) const
    {
        QFile f(m_dir.filePath(QStringLiteral("copied") + argument));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(nothing)");
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Lets wl-copy go from a timer of this (the GUI) thread once it has
    // fired a few times: only an event loop that keeps running gets there.
    void releaseFromTheEventLoop()
    {
        m_ticker.setInterval(20);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] {
            if (++m_ticks == 5)
                write(QStringLiteral("release"), {});
        });
        m_ticker.start();
    }

    QTemporaryDir m_dir;
    QByteArray m_path;
    QTimer m_ticker;
    int m_ticks = 0;
};

TEST_F(WlCopyTest, TheGuiThreadGoesOnWhileWlCopyTakesTheText)
{
    WlCopyClipboardAccess clipboard;
    EXPECT_TRUE(clipboard.setText(QStringLiteral("你好，世界")));
    // Returned while wl-copy still holds on: not ours to read back yet.
    EXPECT_FALSE(clipboard.text().has_value());
    bool settled = false;
    clipboard.whenSettled([&] { settled = true; });
    EXPECT_FALSE(settled);
    releaseFromTheEventLoop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled; }, 15000));
    EXPECT_EQ(clipboard.text(), QStringLiteral("你好，世界"));
    EXPECT_EQ(copied(), QStringLiteral("你好，世界"));
    EXPECT_GE(m_ticks, 5);
}

TEST_F(WlCopyTest, AWlCopyThatFailsLeavesNothingToReadBack)
{
    struct Case
    {
        const char* name;
        bool installed;
    };
    for (const Case c : {Case{"exits with an error", true}, Case{"is not installed", false}}) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("exit"), "1");
        write(QStringLiteral("release"), {});
        if (!c.installed)
            qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("nowhere"))));
        WlCopyClipboardAccess clipboard;
        clipboard.setText(QStringLiteral("hello"));
        bool settled = false;
        clipboard.whenSettled([&] { settled = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled; }, 15000));
        EXPECT_FALSE(clipboard.text().has_value());
    }
}

// The insertion service waits for wl-copy before every step: the keys go
// out only once the clipboard holds the text, and the primary selection
// for Shift+Insert is set before them too.
TEST_F(WlCopyTest, ThePasteKeysWaitForTheClipboard)
{
    platform::TimeScale::setFactor(0.1);
    auto clipboard = std::make_unique<WlCopyClipboardAccess>();
    WlCopyClipboardAccess* access = clipboard.get();

    // What the stand-in had taken when the keys went out.
    struct RecordingKeys final : voice::PasteKeyPoster
    {
        std::function<void()> onPaste;
        QString way() const override { return QStringLiteral("fake"); }
        voice::PasteWindow focusedTarget() override { return {voice::PasteKeys::shiftInsert, QStringLiteral("XTerm")}; }
        Result<void> postPaste(int, voice::PasteKeys) override
        {
            onPaste();
            return {};
        }
    };
    auto poster = std::make_unique<RecordingKeys>();
    std::optional<QString> held;
    QString primary;
    poster->onPaste = [&] {
        held = access->text();
        primary = copied(QStringLiteral("--primary"));
    };
    voice::TextInsertionService service(std::move(clipboard), std::move(poster));
    releaseFromTheEventLoop();
    std::optional<Result<void>> outcome;
    service.insertText(QStringLiteral("hello world"), [&](const Result<void>& r) { outcome = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 15000));
    platform::TimeScale::setFactor(1.0);
    EXPECT_TRUE(outcome->ok()) << outcome->error().message.toStdString();
    EXPECT_EQ(held, QStringLiteral("hello world"));
    EXPECT_EQ(primary, QStringLiteral("hello world"));
}

} // namespace
