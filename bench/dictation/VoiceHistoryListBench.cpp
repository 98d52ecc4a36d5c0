// The voice input page at 800x600 over a history of 2,000 dictations: one
// added or removed, from the history's change to the page settled (target:
// at most 16 ms on the GUI thread).
#include "../RowChangeBench.h"

#include "platform/DesktopShortcutStatus.h"
#include "voice/VoiceInputHistory.h"
#include "voice/screens/VoiceInputView.h"

using namespace tarno;
using namespace tarno::voice;

int main(int argc, char** argv)
{
    bench::ListBench bench(argc, argv);
    VoiceInputHistory history(bench.defaults);
    for (int i = 0; i < 2000; ++i)
        history.addItem(QStringLiteral("明天下午三点和产品组开会，讨论新版本的发布计划 %1").arg(i), 4.5);
    SpeechModelHooks hooks;
    hooks.checkModelExists = [] { return true; };
    platform::DesktopShortcutStatus desktopShortcut;
    VoiceInputView page(history, bench.prefs, desktopShortcut, hooks);
    bench.show(page, QSize(800, 600), 50);

    bench::rowChangeVerdict(QStringLiteral("voice input history"), 2000, [&](int i) {
        if (i % 2 == 0)
            history.addItem(QStringLiteral("新的一条 %1").arg(i), 2);
        else
            history.deleteItem(history.items().at(52));
    });
    return 0;
}
