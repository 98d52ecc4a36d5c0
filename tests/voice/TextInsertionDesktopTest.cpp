// The paste lands in another application's focused text field, with the
// shortcut's Alt still held.
#include "DesktopTools.h"
#include "PasteTargetProcess.h"
#include "voice/QtClipboardAccess.h"
#include "voice/SyntheticKeyLedger.h"
#include "voice/TextInsertionService.h"
#include "voice/X11PasteKeyPoster.h"

#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tarno::voice;
using tarno::test::PasteTarget;
using tarno::test::runTool;
using tarno::test::xdotool;

namespace {

TEST(TextInsertionDesktop, TheTextLandsInTheFocusedFieldOfAnotherApplication)
{
    PasteTarget target;
    ASSERT_TRUE(target.waitReady());
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), target.window()}));
    ASSERT_TRUE(target.waitActive());

    SyntheticKeyLedger ledger;
    TextInsertionService service(std::make_unique<QtClipboardAccess>(),
                                 std::make_unique<X11PasteKeyPoster>(ledger));
    // The user has not let go of the shortcut's Alt yet.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));

    const QString text = QStringLiteral("语音输入 tarno ✓ 123, \"quoted\"");
    std::optional<tarno::Result<void>> outcome;
    service.insertText(text, [&](const tarno::Result<void>& r) { outcome = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    EXPECT_TRUE(outcome->ok()) << outcome->error().message.toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return target.text() == text; }, 5000))
        << "the field holds: " << target.text().toStdString();
    const auto clipboard =
        runTool(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    EXPECT_TRUE(clipboard.ok);
    EXPECT_EQ(QString::fromUtf8(clipboard.output), text);

    EXPECT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service.isInserting(); }, 5000));
}

} // namespace
