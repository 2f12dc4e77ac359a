// Line handling shared by the tools, the agent and the renderers. A line ends
// at "\n"; a "\r" just before it is dropped; a final "\n" does not start an
// extra empty line (so "" has no lines and "a\nb\n" has two).
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::vector<std::string_view> split_lines(std::string_view text);

std::string join(const std::vector<std::string_view>& parts, std::string_view separator);

// First `head` and last `tail` lines around a "\n...({} lines omitted)\n" note
// when the text has more than `limit` lines; otherwise the text unchanged.
std::string cut_middle_lines(std::string_view text, size_t limit, size_t head, size_t tail);
