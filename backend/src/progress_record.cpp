// The progress record's shape and its merge; the rules are in progress_record.h.
#include "backend/progress_record.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

namespace backend::progress {

using nlohmann::json;

namespace {

// The prefix lets a caller tell a fault in the record from the service's other invalid_argument
// errors.
Error invalid(const std::string& message) {
  return make_error(errc::invalid_argument, "progress: " + message);
}

// A count runs from 0 to 2147483647. JSON integers above the int64 range come out of
// get<int64_t>() negative, so the first comparison refuses them too; 3.0 is a float in JSON and no
// count.
bool is_count(const json& value) {
  return value.is_number_integer() && value.get<int64_t>() >= 0 &&
         value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
}

// Times are milliseconds and outgrow 32 bits, so unlike is_count this sets no upper bound of its
// own.
bool is_time(const json& value) {
  return value.is_number_integer() && value.get<int64_t>() >= 0;
}

// Device names become object keys in the stored record, so their length and alphabet are bounded
// here.
bool is_replica(const std::string& name) {
  if (name.empty() || name.size() > 40) return false;
  // The unsigned char matters: isalnum is undefined for a negative char, which bytes above 0x7f
  // would be where char is signed.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

// The size is tested before the entries, so an oversized list is refused without walking it. An
// empty list passes.
Status check_counts(const json& list, const char* name) {
  if (!list.is_array() || list.size() > max_entries)
    return invalid(std::string(name) + " must be a list of at most " + std::to_string(max_entries) +
                   " counts");
  for (const json& entry : list)
    if (!is_count(entry)) return invalid(std::string(name) + " holds a value that is no count");
  return Done{};
}

// {"value": N, "at": MS} and the daily claim: only the members named.
Status check_choice(const json& choice, const char* name, std::initializer_list<const char*> counts,
                    bool with_time_text) {
  if (!choice.is_object()) return invalid(std::string(name) + " must be an object");
  // The walk goes over the members present, so a missing one is no error: {} passes, and later()
  // then reads its time as 0. A member outside the allowed names is refused, which keeps unknown
  // data out of the record.
  for (auto it = choice.begin(); it != choice.end(); ++it) {
    const std::string& member = it.key();
    const bool counted = std::find_if(counts.begin(), counts.end(),
                                      [&](const char* c) { return member == c; }) != counts.end();
    if (member == "at") {
      if (!is_time(it.value())) return invalid(std::string(name) + ".at must be a time");
    } else if (counted) {
      if (!is_count(it.value()))
        return invalid(std::string(name) + "." + member + " must be a count");
    } else if (with_time_text && member == "time") {
      if (!it.value().is_string() || it.value().get<std::string>().size() > 40)
        return invalid(std::string(name) + ".time must be a short text");
    } else {
      return invalid(std::string(name) + " has no member " + member);
    }
  }
  return Done{};
}

Status check_stocks(const json& stocks) {
  if (!stocks.is_object()) return invalid("stocks must be an object");
  for (auto it = stocks.begin(); it != stocks.end(); ++it) {
    // stock() can be asked for other names, but a checked record holds none besides these two.
    if (it.key() != "hints" && it.key() != "tubes") return invalid("no stock " + it.key());
    const json& replicas = it.value();
    if (!replicas.is_object() || replicas.size() > max_replicas)
      return invalid("stocks." + it.key() + " must map at most " + std::to_string(max_replicas) +
                     " devices to [earned, spent]");
    for (auto r = replicas.begin(); r != replicas.end(); ++r) {
      if (!is_replica(r.key())) return invalid("a device name must be 1 to 40 of A-Z a-z 0-9 - _");
      const json& pair = r.value();
      // The size is tested before pair[0] and pair[1] are read, since indexing a const array past
      // its end is undefined.
      if (!pair.is_array() || pair.size() != 2 || !is_count(pair[0]) || !is_count(pair[1]))
        return invalid("stocks." + it.key() + "." + r.key() + " must be [earned, spent]");
    }
  }
  return Done{};
}

// Merges two lists position by position, keeping the larger count and reading a missing position
// as 0: [3, 1] and [2, 5, 7] give [3, 5, 7]. Progress in either list survives, and the order of
// the arguments makes no difference.
json max_counts(const json& a, const json& b) {
  json out = json::array();
  const size_t size = std::max(a.size(), b.size());
  for (size_t i = 0; i < size; ++i) {
    const int64_t x = i < a.size() ? a[i].get<int64_t>() : 0;
    const int64_t y = i < b.size() ? b[i].get<int64_t>() : 0;
    out.push_back(std::max(x, y));
  }
  return out;
}

// The later of two choices; at equal times the larger record, so both sides agree.
const json& later(const json& a, const json& b) {
  // A choice without a time counts as made at 0, so one that carries a later time wins over it.
  const int64_t at_a = a.value("at", int64_t(0)), at_b = b.value("at", int64_t(0));
  if (at_a != at_b) return at_a > at_b ? a : b;
  return a.dump() >= b.dump() ? a : b;
}

// Joins the devices of both sides and takes the larger earned and the larger spent for a device
// found in both: [5, 2] and [4, 3] give [5, 3]. Taking the two numbers apart is right as long as a
// device's totals only grow; a total that was lowered would be raised again by the next merge.
json merge_stocks(const json& a, const json& b) {
  json out = json::object();
  for (const json* side : {&a, &b})
    for (auto stock = side->begin(); stock != side->end(); ++stock)
      for (auto r = stock.value().begin(); r != stock.value().end(); ++r) {
        // Indexing creates the stock and the device as needed and leaves a new device null, which
        // the next test uses to tell a first sighting from a second. A stock without devices is
        // therefore not copied to the result.
        json& into = out[stock.key()][r.key()];
        if (into.is_null()) {
          into = r.value();
          continue;
        }
        into = json::array({std::max(into[0].get<int64_t>(), r.value()[0].get<int64_t>()),
                            std::max(into[1].get<int64_t>(), r.value()[1].get<int64_t>())});
      }
  return out;
}

}  // namespace

// Empty text stands for a player with no record yet and gives an empty object. Anything else must
// be an object whose members all pass their check; the first failure ends the parse. The shape
// checked here is what merge() relies on, as it reads numbers and iterates objects without testing
// them again.
Result<json> parse(std::string_view text) {
  if (text.empty()) return json::object();
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  json record = json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object())
    return invalid("the record must be a JSON object");
  for (auto it = record.begin(); it != record.end(); ++it) {
    const std::string& member = it.key();
    Status checked = Done{};
    if (member == "version")
      checked = is_time(it.value()) ? Status(Done{}) : Status(invalid("version must be a count"));
    else if (member == "stocks")
      checked = check_stocks(it.value());
    else if (member == "quests" || member == "achievements")
      checked = check_counts(it.value(), member.c_str());
    else if (member == "daily")
      checked = check_choice(it.value(), "daily", {"lastReward", "claimed"}, true);
    else if (member == "skin" || member == "background")
      checked = check_choice(it.value(), member.c_str(), {"value"}, false);
    else
      checked = invalid("the record has no member " + member);
    if (!checked) return checked.error();
  }
  return record;
}

// Both records must have passed parse(). Lists and stocks are combined, while the daily claim and
// the two looks are taken whole from one side, so their value and time stay together. The result
// is built from the members named below, so a version in either record is not carried over.
json merge(const json& a, const json& b) {
  json out = json::object();
  // These must outlive the calls below, because the lambda returns references to them when a
  // member is absent.
  const json empty_object = json::object(), empty_list = json::array();
  auto member = [](const json& record, const char* name, const json& fallback) -> const json& {
    auto it = record.find(name);
    return it == record.end() ? fallback : *it;
  };
  const json stocks =
      merge_stocks(member(a, "stocks", empty_object), member(b, "stocks", empty_object));
  if (!stocks.empty()) out["stocks"] = stocks;
  for (const char* name : {"quests", "achievements"}) {
    json merged = max_counts(member(a, name, empty_list), member(b, name, empty_list));
    if (!merged.empty()) out[name] = std::move(merged);
  }
  for (const char* name : {"daily", "skin", "background"}) {
    const bool in_a = a.contains(name), in_b = b.contains(name);
    if (in_a && in_b)
      out[name] = later(a[name], b[name]);
    else if (in_a || in_b)
      out[name] = in_a ? a[name] : b[name];
  }
  return out;
}

// Gives what is left of a stock: the starting amount plus earned minus spent over all devices.
// Starting at 3, with [5, 2] and [1, 4], it is 3 + 3 - 3 = 3. Devices that spent the same units
// apart can push the sum below zero, so it is held at 0.
int64_t stock(const json& record, const char* name, int64_t starting) {
  int64_t total = starting;
  auto stocks = record.find("stocks");
  if (stocks == record.end() || !stocks->is_object()) return std::max<int64_t>(total, 0);
  auto replicas = stocks->find(name);
  if (replicas == stocks->end() || !replicas->is_object()) return std::max<int64_t>(total, 0);
  // Pairs of another shape are passed over, so this also works on a record that did not go through
  // parse().
  for (const json& pair : *replicas)
    if (pair.is_array() && pair.size() == 2 && pair[0].is_number_integer() &&
        pair[1].is_number_integer())
      total += pair[0].get<int64_t>() - pair[1].get<int64_t>();
  return std::max<int64_t>(total, 0);
}

}  // namespace backend::progress
