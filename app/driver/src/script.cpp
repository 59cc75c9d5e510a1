/*
 * Turns the text of a driver script into a list of checked commands, at most one per line.
 * parse_script() strips the comment, has split_words() cut the line into words, looks the first
 * word up in a fixed table for its kind and argument limits, and passes the command to check(),
 * which validates the arguments and stores some of them as numbers. Parsing stops at the first bad
 * line and reports its number; commands from earlier lines stay in the output.
 */
#include "driver/script.h"

#include "driver/lossy_proxy.h"

#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

namespace driver {
namespace {

// What a command word stands for and how many arguments may follow it, the word itself not
// counted.
struct Shape {
  CommandKind kind;
  int min_args;
  int max_args;  // -1: the rest of the line is one argument
};

// Built once, on the first call. "clock" is listed only as clock_set; check() changes the kind to
// clock_move when the argument has a sign.
const std::map<std::string, Shape>& shapes() {
  static const std::map<std::string, Shape> table = {
      {"screen", {CommandKind::screen, 1, 1}},
      {"frames", {CommandKind::frames, 1, 1}},
      {"wait", {CommandKind::wait, 1, 1}},
      {"tap", {CommandKind::tap, 1, 1}},
      {"tap-at", {CommandKind::tap_at, 2, 2}},
      {"pref", {CommandKind::pref, 2, 2}},
      {"pref-str", {CommandKind::pref_str, 2, -1}},
      {"pref-del", {CommandKind::pref_del, 1, 1}},
      {"clock", {CommandKind::clock_set, 1, 1}},
      {"ads", {CommandKind::ads, 1, 1}},
      {"net", {CommandKind::net, 1, 1}},
      {"dump", {CommandKind::dump, 0, 1}},
      {"expect", {CommandKind::expect, 3, -1}},
      {"log", {CommandKind::log, 0, 0}},
      {"expect-log", {CommandKind::expect_log, 1, 1}},
      {"screenshot", {CommandKind::screenshot, 1, 1}},
      {"background", {CommandKind::background, 0, 0}},
      {"foreground", {CommandKind::foreground, 0, 0}},
      {"invariants", {CommandKind::invariants, 0, 0}},
      {"proxy", {CommandKind::proxy, 2, 3}},
      {"kill", {CommandKind::kill, 0, 1}},
  };
  return table;
}

// The whole text must be a number: "12x" fails because parsing stops before its end, and empty
// text, a leading '+' or an overflow fail as well.
bool parse_int(const std::string& text, long long& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

bool parse_double(const std::string& text, double& out) {
  // from_chars for double is locale-free, which a script format needs.
  const char* begin = text.data();
  // from_chars does not accept a leading '+', so it is stepped over here.
  if (!text.empty() && text[0] == '+') ++begin;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, out);
  // from_chars also reads "inf" and "nan", which isfinite() turns away.
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

// Checks and converts the arguments of one command; returns an empty string when fine.
std::string check(Command& c) {
  // Indexing args relies on parse_script() having checked the argument count first; kill may come
  // without any, so it tests for that.
  switch (c.kind) {
    case CommandKind::kill:
      if (!c.args.empty() && c.args[0] != "damaged")
        return "kill takes nothing or 'damaged', got '" + c.args[0] + "'";
      break;
    case CommandKind::frames:
      if (!parse_int(c.args[0], c.integer) || c.integer < 0 || c.integer > 10'000'000)
        return "frames needs a whole number of frames, got '" + c.args[0] + "'";
      break;
    case CommandKind::wait:
      if (!parse_double(c.args[0], c.number) || c.number < 0 || c.number > 1e6)
        return "wait needs a number of seconds, got '" + c.args[0] + "'";
      break;
    case CommandKind::tap_at: {
      // The coordinates are only validated here; the command keeps them as text in args.
      double x = 0, y = 0;
      if (!parse_double(c.args[0], x) || !parse_double(c.args[1], y))
        return "tap-at needs two pixel coordinates";
      break;
    }
    case CommandKind::pref:
      // c.integer is wider than 32 bits, so the range needs its own test after parsing.
      if (!parse_int(c.args[1], c.integer) || c.integer < INT32_MIN || c.integer > INT32_MAX)
        return "pref needs a 32-bit integer value, got '" + c.args[1] + "'";
      break;
    case CommandKind::clock_set:
      // A sign makes the time relative: "+90" stores 90 and "-5" stores -5, as only the plus is
      // cut off. An unsigned argument stays text in args. The empty test is needed because a
      // quoted "" is a valid word.
      if (!c.args[0].empty() && (c.args[0][0] == '+' || c.args[0][0] == '-')) {
        c.kind = CommandKind::clock_move;
        if (!parse_double(c.args[0].substr(c.args[0][0] == '+' ? 1 : 0), c.number))
          return "clock needs an ISO-8601 time or +SECONDS, got '" + c.args[0] + "'";
      }
      break;
    case CommandKind::ads:
      if (c.args[0] != "fill" && c.args[0] != "nofill" && c.args[0] != "early-close")
        return "ads takes fill, nofill or early-close, got '" + c.args[0] + "'";
      break;
    case CommandKind::net:
      if (c.args[0] != "up" && c.args[0] != "down")
        return "net takes up or down, got '" + c.args[0] + "'";
      break;
    case CommandKind::proxy: {
      // Needed only for the call; the word itself stays in args.
      LossyProxy::Action action;
      if (!LossyProxy::parse_action(c.args[0], action))
        return "proxy takes drop-reply, delay, duplicate or pass, got '" + c.args[0] + "'";
      if (c.args[1].empty() || c.args[1][0] != '/')
        return "proxy needs a request path such as /v1/currency/add, got '" + c.args[1] + "'";
      break;
    }
    default:
      break;
  }
  return {};
}

}  // namespace

// A quote opens a quoted word only at the start of a word. Inside it, \n becomes a newline and a
// backslash before another character gives that character. So pref-str title "two words" yields
// three words, and "" yields an empty one.
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) {
          ++i;
          word += line[i] == 'n' ? '\n' : line[i];
        } else {
          word += line[i];
        }
        ++i;
      }
      ++i;  // closing quote
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Appends to `out` without clearing it, and writes `error` only when it returns false.
bool parse_script(const std::string& text, Script& out, ParseError& error) {
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    // getline() removes only the \n, so a line ending in \r\n would otherwise carry the \r into
    // its last word.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A '#' starts a comment unless it sits inside a quoted word.
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '"') quoted = !quoted;
      if (raw[i] == '#' && !quoted) {
        raw.resize(i);
        break;
      }
    }
    std::vector<std::string> words = split_words(raw);
    if (words.empty()) continue;
    auto shape = shapes().find(words[0]);
    if (shape == shapes().end()) {
      error = {number, "unknown command '" + words[0] + "'"};
      return false;
    }
    Command c{shape->second.kind, number, {}, 0, 0};
    c.args.assign(words.begin() + 1, words.end());
    const int count = static_cast<int>(c.args.size());
    const int max = shape->second.max_args;
    // With min_args 3 and the arguments a b c d e, the loop starts at index 2, builds "c d e", and
    // args becomes a, b, "c d e". The words are joined by single spaces, so wider gaps survive
    // only inside quotes.
    if (max == -1 && count > shape->second.min_args) {
      // The last argument takes the rest of the line, spaces included.
      std::string rest;
      for (int i = shape->second.min_args - 1; i < count; ++i) {
        if (!rest.empty()) rest += ' ';
        rest += c.args[i];
      }
      c.args.resize(shape->second.min_args);
      c.args.back() = rest;
    }
    // `count` is still the number from before the joining; a max of -1 switches the upper limit
    // off.
    if (count < shape->second.min_args || (max >= 0 && count > max)) {
      error = {number, words[0] + ": wrong number of arguments"};
      return false;
    }
    if (std::string problem = check(c); !problem.empty()) {
      error = {number, problem};
      return false;
    }
    out.commands.push_back(std::move(c));
  }
  return true;
}

}  // namespace driver
