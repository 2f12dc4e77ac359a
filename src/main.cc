// Program entry: parse the command line, run the start-up checks, hand over to
// the orchestrator and turn its result into the exit status (0 success, 1 an
// error reached us, 2 the command line was rejected, 128 + the signal's number
// when a signal ended the program).
#include <curl/curl.h>

#include <csignal>
#include <iostream>

#include "cli.h"
#include "interrupt.h"
#include "orchestrator.h"
#include "tui/screen_text.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill us in the middle of a write; the
  // write simply fails.
  std::signal(SIGPIPE, SIG_IGN);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::cerr << "Failed building the Runtime\n";
    return 1;
  }

  auto parsed = parse_command_line(argc, argv, std::cout, std::cerr);
  if (auto* status = std::get_if<int>(&parsed)) return *status;

  auto options = check_startup(std::get<Cli>(parsed));
  if (!options.ok()) {
    std::cerr << options.error().message() << "\n";
    return 1;
  }

  // From here on nothing the program starts outlives it, whichever way it
  // ends: a signal (Ctrl-C during a turn, SIGTERM, SIGHUP) or a return below.
  interrupt::CleanupGuard cleanup;
  Status result = orchestrator::run(options.value());
  if (!result.ok()) {
    std::cout.flush();
    std::cerr << "Error: " << tui::for_screen(result.error().report(), tui::kShownMessageBytes)
              << "\n";
    return 1;
  }
  return 0;
}
