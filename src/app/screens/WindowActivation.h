#pragma once

class QWidget;

namespace tarno::app {

// The application's first top-level window (its main window), if any.
QWidget* firstWindow();
// Shows the first window, makes it the active window and raises it.
// Returns false when there is no window.
bool bringFirstWindowToFront();

} // namespace tarno::app
