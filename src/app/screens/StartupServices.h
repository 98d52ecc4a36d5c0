#pragma once

#include "app/screens/TarnoApp.h"

namespace tarno::app {

// The real system behind the start-up checks.
StartupServices makeStartupServices();

} // namespace tarno::app
