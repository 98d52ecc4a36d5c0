#include "voice/WlCopyClipboardAccess.h"

#include <QProcess>
#include <QStandardPaths>

namespace tarno::voice {
namespace {

constexpr int kCopyTimeoutMs = 2000;

// wl-copy hands the text to a server process of its own and returns.
bool wlCopy(const QStringList& arguments, const QString& text)
{
    QProcess copy;
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start(QStringLiteral("wl-copy"), arguments);
    if (!copy.waitForStarted(kCopyTimeoutMs))
        return false;
    copy.write(text.toUtf8());
    copy.closeWriteChannel();
    if (!copy.waitForFinished(kCopyTimeoutMs)) {
        copy.kill();
        copy.waitForFinished();
        return false;
    }
    return copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
}

} // namespace

bool WlCopyClipboardAccess::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty();
}

void WlCopyClipboardAccess::clear()
{
    wlCopy({QStringLiteral("--clear")}, {});
    m_text.reset();
    ++m_changes;
}

bool WlCopyClipboardAccess::setText(const QString& text)
{
    ++m_changes;
    // Without a type wl-copy offers every text type a program may ask for.
    if (!wlCopy({}, text)) {
        m_text.reset();
        return false;
    }
    m_text = text;
    return true;
}

bool WlCopyClipboardAccess::setSelectionText(const QString& text)
{
    return wlCopy({QStringLiteral("--primary")}, text);
}

} // namespace tarno::voice
