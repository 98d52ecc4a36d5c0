#pragma once

class QObject;

namespace tarno::app {

// Starts what goes on for the program's whole run, whichever screen shows:
// the mail's background passes (their first about 35 s from now). The mail
// services are made 5 s from now, not while the window first shows; the
// start is dropped when `context` is gone before then.
void startBackgroundWork(QObject* context);

} // namespace tarno::app
