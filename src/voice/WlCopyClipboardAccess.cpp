#include "voice/WlCopyClipboardAccess.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

namespace tarno::voice {
namespace {

// wl-copy hands the text to a server process of its own and exits at once;
// one still running after this long hangs.
constexpr int kCopyBoundMs = 5000;

} // namespace

WlCopyClipboardAccess::WlCopyClipboardAccess(QObject* parent) : QObject(parent) {}

WlCopyClipboardAccess::~WlCopyClipboardAccess()
{
    // A process still running is killed as it goes; nothing of ours is left
    // to hear about it.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        process->disconnect(this);
}

bool WlCopyClipboardAccess::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty();
}

void WlCopyClipboardAccess::copy(const QStringList& arguments, const QString& text, std::function<void(bool)> done)
{
    auto* process = new QProcess(this);
    auto* bound = new QTimer(process);
    bound->setSingleShot(true);
    ++m_running;
    // Exactly once per process: its exit, its failure to start, or the bound.
    auto finish = std::make_shared<std::function<void(bool)>>([this, process, done = std::move(done)](bool ok) {
        process->deleteLater();
        if (done)
            done(ok);
        --m_running;
        settle();
    });
    connect(process, &QProcess::finished, this, [finish](int code, QProcess::ExitStatus status) {
        if (auto f = std::exchange(*finish, nullptr))
            f(status == QProcess::NormalExit && code == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (auto f = std::exchange(*finish, nullptr))
            f(false);
    });
    connect(process, &QProcess::started, this, [process, text] {
        process->write(text.toUtf8());
        process->closeWriteChannel();
    });
    connect(bound, &QTimer::timeout, this, [process, finish] {
        if (auto f = std::exchange(*finish, nullptr)) {
            process->kill();
            f(false);
        }
    });
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    bound->start(kCopyBoundMs);
    process->start(QStringLiteral("wl-copy"), arguments);
}

void WlCopyClipboardAccess::settle()
{
    if (m_running > 0)
        return;
    std::vector<std::function<void()>> waiting = std::exchange(m_whenSettled, {});
    for (std::function<void()>& next : waiting)
        next();
}

void WlCopyClipboardAccess::whenSettled(std::function<void()> next)
{
    if (m_running == 0) {
        next();
        return;
    }
    m_whenSettled.push_back(std::move(next));
}

void WlCopyClipboardAccess::clear()
{
    m_text.reset();
    ++m_changes;
    copy({QStringLiteral("--clear")}, {}, {});
}

bool WlCopyClipboardAccess::setText(const QString& text)
{
    ++m_changes;
    m_text.reset();
    const int change = m_changes;
    // Without a type wl-copy offers every text type a program may ask for.
    copy({}, text, [this, text, change](bool ok) {
        if (ok && change == m_changes)
            m_text = text;
    });
    return true;
}

bool WlCopyClipboardAccess::setSelectionText(const QString& text)
{
    copy({QStringLiteral("--primary")}, text, {});
    return true;
}

} // namespace tarno::voice
