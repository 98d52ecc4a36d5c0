#include "voice/QtClipboardAccess.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>

namespace tarno::voice {
namespace {

bool onX11()
{
    return QGuiApplication::platformName() == u"xcb";
}

// Whether the clipboard's contents may live in another process.
bool sharedWithOtherPrograms()
{
    return onX11() || QGuiApplication::platformName().startsWith(u"wayland");
}

Display* x11Display()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

QtClipboardAccess::QtClipboardAccess(QObject* parent) : QObject(parent)
{
    if (auto* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard)
                ++m_changes;
        });
    }
}

std::optional<QString> QtClipboardAccess::text()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    // Qt would fetch another program's text from that program and wait up
    // to five seconds for it, on this (the GUI) thread.
    if (sharedWithOtherPrograms() && !clipboard->ownsClipboard())
        return std::nullopt;
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

bool QtClipboardAccess::heldByAnotherProgram()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !sharedWithOtherPrograms() || clipboard->ownsClipboard())
        return false;
    // Wayland tells no client who holds the clipboard; after a write of
    // ours, not holding it means someone took it.
    if (!onX11())
        return m_changes > 0;
    Display* display = x11Display();
    if (!display)
        return false;
    if (m_clipboardAtom == 0)
        m_clipboardAtom = XInternAtom(display, "CLIPBOARD", False);
    return XGetSelectionOwner(display, m_clipboardAtom) != None;
}

void QtClipboardAccess::clear()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear(QClipboard::Clipboard);
}

bool QtClipboardAccess::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    return true;
}

bool QtClipboardAccess::setSelectionText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !clipboard->supportsSelection())
        return false;
    clipboard->setText(text, QClipboard::Selection);
    return true;
}

} // namespace tarno::voice
