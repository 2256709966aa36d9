// Profile-switch browser recreation and the sign-in shortcut. Neither is wired to the window yet:
// both refuse, so callers report the failure instead of a change that did not happen.
#include "main/pavix_client.h"

bool PavixClient::RecreateForActiveProfile() { return false; }

bool PavixClient::OpenSignIn() { return false; }
