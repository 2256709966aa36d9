// Prints the sign-in click script for the headless browser checks.
#include <cstdio>

#include "main/sign_in_script.h"

int main() {
  std::fputs(pavix::kOpenSignInScript, stdout);
  return 0;
}
