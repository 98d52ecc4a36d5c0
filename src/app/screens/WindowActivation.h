#pragma once

#include <QString>

class QWidget;

namespace tarno::app {

// Marks the application's main window, the one the functions below find.
void markAsMainWindow(QWidget& window);
bool isMainWindow(const QWidget& widget);

// The application's first top-level window (its main window), if any.
QWidget* firstWindow();
// Shows the first window, makes it the active window and raises it, with
// the activation token of the launch that asked for it, where there is one.
// Returns false when there is no window.
bool bringFirstWindowToFront(const QString& activationToken = {});

} // namespace tarno::app
