/*
 * Saves and restores a window's geometry by watching its events from outside. Move, resize and
 * state events restart a timer that ends in save(), a close event saves at once, and restore()
 * reads the same key back.
 */
#include "app/screens/MainWindowPlacement.h"

#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QEvent>
#include <QWidget>

namespace tarno::app {

QString MainWindowPlacement::key()
{
    return QStringLiteral("mainWindowGeometry");
}

MainWindowPlacement::MainWindowPlacement(QWidget& window, platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_window(window), m_defaults(defaults)
{
    // Starting a running timer again postpones it, so a drag leads to one write: moves at 0, 200
    // and 400 ms save once at 900 ms, before time scaling.
    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, &MainWindowPlacement::save);
    window.installEventFilter(this);
}

bool MainWindowPlacement::restore()
{
    const std::optional<QByteArray> stored = m_defaults.bytesValue(key());
    // restoreGeometry moves a window whose screen is gone onto one that is there.
    return stored && !stored->isEmpty() && m_window.restoreGeometry(*stored);
}

void MainWindowPlacement::save()
{
    m_saveTimer.stop();
    // With the window hidden, the geometry stored last stays as it is.
    if (!m_window.isVisible())
        return;
    const QByteArray geometry = m_window.saveGeometry();
    if (m_defaults.bytesValue(key()) != geometry)
        m_defaults.setBytes(key(), geometry);
}

bool MainWindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    // A close hides the window, after which a pending save has nothing to read.
    if (watched == &m_window && event->type() == QEvent::Close)
        save();
    if (watched == &m_window &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowStateChange) &&
        m_window.isVisible())
        m_saveTimer.start(platform::TimeScale::scaled(saveDelayMs));
    return QObject::eventFilter(watched, event);
}

} // namespace tarno::app
