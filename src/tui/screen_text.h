// What text from outside the program (the model's answers, tool output,
// servers' messages) may look like on the terminal. Control characters and
// escape sequences in it are shown as visible stand-ins, so only our own
// styling reaches the terminal, and every piece shown has a byte limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tui {

// How much of each kind of outside text the screen shows.
inline constexpr size_t kShownBlockBytes = 256 << 10;      // one answer or reasoning block
inline constexpr size_t kShownToolOutputBytes = 64 << 10;  // one tool result
inline constexpr size_t kShownMessageBytes = 8 << 10;  // a tool call's summary, a warning, an error

// The text made harmless for a terminal: line feeds and tabs stay, carriage
// returns go, other control characters become their visible pictures (escape
// shows as "␛", U+241B; delete as "␡"), C1 controls and invalid UTF-8 become
// U+FFFD.
std::string harmless(std::string_view text);

// The note that stands for what was cut: "...({} bytes not shown)".
std::string not_shown_note(size_t bytes);

// The text made harmless and cut to `limit` bytes, the note appended after a
// space when something was cut.
std::string for_screen(std::string_view text, size_t limit);

}  // namespace tui
