#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Both files the program writes (settings and folder list) hold JSON whose members keep their
// order, so every module speaks this one type.
using Json = nlohmann::ordered_json;

// Deepest nesting a file may have. Deeper texts are refused when read, which keeps the
// recursive copy, comparison and writing of the tree far away from the stack limit.
inline constexpr int MAX_JSON_DEPTH = 512;

#ifdef _WIN32
inline constexpr const char *NATIVE_NEWLINE = "\r\n";
#else
inline constexpr const char *NATIVE_NEWLINE = "\n";
#endif

// Writes `value` in the program's layout: two-space indentation, one member or element per
// line, empty containers as {} and [], non-ASCII text as itself, shortest round-trip
// doubles with a fractional part, no trailing line break.
std::string write_json(const Json &value, std::string_view newline = NATIVE_NEWLINE);

// Appends `value` as write_json writes it where it stands `indent` blanks deep, for a writer
// that lays out the outer levels itself.
void append_json(std::string &out, const Json &value, int indent,
                 std::string_view newline = NATIVE_NEWLINE);
// Appends `text` as write_json writes a string.
void append_json_string(std::string &out, std::string_view text);

// Writes one double the way the layout does (0.0, 65.25, 1e-05, 1e+16).
std::string format_json_double(double value);

struct JsonParseResult
{
    std::optional<Json> value;
    std::string error; // the reader's description when `value` is empty
};

// Parses any valid UTF-8 JSON text nested at most MAX_JSON_DEPTH deep.
JsonParseResult parse_json(std::string_view text);

// Where the JSON string that opens with the quote at `text[open_quote]` ends: the index of its
// closing quote, or text.size() when it is never closed. For scans that look at a text's
// punctuation and numbers, which a string's contents must not count as.
size_t json_string_end(std::string_view text, size_t open_quote);

// The truth of a value: false, null, 0, "", [] and {} are off, everything else is on.
bool json_truth(const Json &value);

// The whole-number conversion: numbers cut toward zero, booleans 1 and 0, texts holding a
// signed decimal whole number surrounded by blanks; anything else fails.
std::optional<long long> json_to_int(const Json &value);
