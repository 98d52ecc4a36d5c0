// The chat page's session column over the store's 1,000 sessions: one
// renamed, added or deleted, from the store's change to the column settled
// (target: at most 16 ms on the GUI thread).
#include "../RowChangeBench.h"

#include "chat/AIChatViewModel.h"
#include "chat/ChatAIService.h"
#include "chat/ChatManager.h"
#include "chat/screens/ChatSessionListView.h"

using namespace tarno;
using namespace tarno::chat;

int main(int argc, char** argv)
{
    bench::ListBench bench(argc, argv);
    ChatManager manager(bench.defaults);
    while (!manager.isLoaded())
        bench.app.processEvents();
    for (int i = 0; i < ChatManager::maxSessions; ++i)
        manager.createSession(QStringLiteral("会话 %1：周末的安排").arg(i), QStringLiteral("qwen-max"));
    ChatAIService service;
    AIChatViewModel viewModel(manager, service, bench.prefs);
    ChatSessionListView column(viewModel, manager);
    bench.show(column, QSize(260, 600), 500);

    bench::rowChangeVerdict(QStringLiteral("chat session list"), ChatManager::maxSessions, [&](int i) {
        switch (i % 3) {
        case 0:
            manager.updateSessionTitle(manager.sessions().at(502).id, QStringLiteral("改 %1").arg(i));
            return;
        case 1:
            manager.createSession(QStringLiteral("新会话 %1").arg(i), QStringLiteral("qwen-max"));
            return;
        default:
            manager.deleteSession(manager.sessions().at(503).id);
            return;
        }
    });
    return 0;
}
