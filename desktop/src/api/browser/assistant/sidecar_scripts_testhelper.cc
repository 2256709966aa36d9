// Prints one of the scripts the browser runs in the sidecar's answer web app, for the headless
// browser checks:
//   query <text> <source>
//   thread-state <isStreaming 0|1> <canStop 0|1> <followUpText> <windowId>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/browser/assistant/sidecar_scripts.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  std::string script;
  if (command == "query" && argc == 4) {
    script = pavix::SidecarQueryEvent(argv[2], argv[3]);
  } else if (command == "thread-state" && argc == 6) {
    pavix::ThreadState state;
    state.isStreaming = std::string(argv[2]) == "1";
    state.canStop = std::string(argv[3]) == "1";
    state.followUpText = argv[4];
    script = pavix::SidecarThreadStateEvent(state, std::atoi(argv[5]));
  } else {
    std::fputs("usage: sidecar_scripts_testhelper query TEXT SOURCE | thread-state S C TEXT ID\n", stderr);
    return 2;
  }
  std::fputs(script.c_str(), stdout);
  return 0;
}
