#pragma once

#include "mail/ui/ComposeActions.h"

namespace tarno::mail {

class EmailViewModel;

// The compose window's operations, each one the view model's own. The
// returned hooks hold a reference to `viewModel`, which must outlive them.
ComposeActions composeActions(EmailViewModel& viewModel);

} // namespace tarno::mail
