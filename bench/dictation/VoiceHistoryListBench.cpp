// The voice input page at 800x600 over a history of 2,000 dictations: one
// added or removed, from the history's change to the page settled (target:
// at most 16 ms on the GUI thread).
#include "../RowChangeBench.h"

#include "platform/DefaultsStore.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/Log.h"
#include "platform/screens/LazyRowList.h"
#include "preferences/UserPreferences.h"
#include "voice/VoiceInputHistory.h"
#include "voice/screens/VoiceInputView.h"

#include <QTemporaryDir>

using namespace tarno;
using namespace tarno::voice;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bench::ListBenchFolder folder;
    platform::DefaultsStore& defaults = folder.defaults;
    const QTemporaryDir& dir = folder.dir;
    preferences::UserPreferences prefs(defaults, dir.path());
    VoiceInputHistory history(defaults);
    for (int i = 0; i < 2000; ++i)
        history.addItem(QStringLiteral("明天下午三点和产品组开会，讨论新版本的发布计划 %1").arg(i), 4.5);
    SpeechModelHooks hooks;
    hooks.checkModelExists = [] { return true; };
    platform::DesktopShortcutStatus desktopShortcut;
    VoiceInputView page(history, prefs, desktopShortcut, hooks);
    page.resize(800, 600);
    page.show();
    app.processEvents();
    page.list()->showRow(50);
    app.processEvents();

    bench::rowChangeVerdict(QStringLiteral("voice input history"), 2000, [&](int i) {
        if (i % 2 == 0)
            history.addItem(QStringLiteral("新的一条 %1").arg(i), 2);
        else
            history.deleteItem(history.items().at(52));
    });
    return 0;
}
