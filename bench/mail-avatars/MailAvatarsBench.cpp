// Sender avatars for 1,000 addresses at 40 points: lookups per second
// answered from memory, from the disk cache (a new service over files an
// earlier one wrote), and identicons drawn.
#include "../Verdict.h"

#include "mail/store/AvatarService.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace tarno;
using namespace tarno::mail;

namespace {

// Draws an identicon for each address, saves them through one avatar service, then looks all
// addresses up twice through a second one. The order gives the figures their meaning: the new
// service starts with only the files, so its first pass measures the disk and its second the
// memory. Lookups answer through callbacks, so each pass turns the event loop until every answer
// is in.
constexpr int kAddresses = 1000;
constexpr int kSize = 40;

// Returns false once the limit, two minutes by default, has passed. The condition is tested before
// any event is handled, so answers that arrived during the calls cost no extra turn.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QString address(int i)
{
    // The running number keeps each address unique while the domains repeat: number 40 falls in
    // domain 3, as 40 % 37 = 3.
    return QStringLiteral("sender%1@example%2.com").arg(i).arg(i % 37);
}

// Looks every address up and waits for all answers; lookups per second.
double lookups(AvatarService& service)
{
    int answered = 0;
    QObject context;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kAddresses; ++i)
        service.fetchAvatar(address(i), kSize, &context, [&](std::optional<QImage>) { ++answered; });
    // A pass that times out yields a rate of 0, which main turns into a failing exit status.
    if (!waitUntil([&] { return answered == kAddresses; }))
        return 0;
    // Nanoseconds become seconds first: 1,000 answers in 0.02 s give 50,000 a second.
    return kAddresses / (clock.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    const QString cache = dir.filePath(QStringLiteral("EmailAvatars"));

    QElapsedTimer clock;
    clock.start();
    QList<QImage> images;
    // Kept in address order, because the writer below pairs image i with address i.
    for (int i = 0; i < kAddresses; ++i)
        images << AvatarService::generateIdenticon(address(i), kSize);
    const double identicons = kAddresses / (clock.nsecsElapsed() / 1e9);

    {
        // Scoped so that the writer is gone before the measured service exists; only its files
        // carry over.
        AvatarService writer(defaults, cache);
        for (int i = 0; i < kAddresses; ++i)
            writer.saveToDisk(images[i], address(i), kSize);
    }
    AvatarService service(defaults, cache);
    // Has to come before the memory pass, which relies on this one having loaded the avatars.
    const double disk = lookups(service);
    const double memory = lookups(service);

    std::printf("addresses: %d at %d points\n", kAddresses, kSize);
    std::printf("memory hits:  %.0f lookups/s\n", memory);
    std::printf("disk hits:    %.0f lookups/s\n", disk);
    std::printf("identicons:   %.0f drawn/s\n", identicons);
    tarno::bench::benchFigure(QStringLiteral("mail-avatars: disk-cache lookups per second, %1 addresses").arg(kAddresses),
                              QStringLiteral("%1/s").arg(disk, 0, 'f', 0),
                              QStringLiteral("memory %1/s, identicons %2/s").arg(memory, 0, 'f', 0).arg(identicons, 0, 'f', 0));
    return disk > 0 && memory > 0 ? 0 : 1;
}
