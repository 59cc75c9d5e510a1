// Reads the economy policy and judges client changes against it. Pure
// functions of their inputs, so the live checks and the ledger audit agree.
#include "backend/economy_policy.h"

#include <deque>

#include "json_util.h"

namespace backend {

using json_util::bad;
using json_util::json;

namespace {

// An absent flag counts as false, so a right has to be granted explicitly. A value of another type
// is an error instead of being converted.
Result<bool> flag(const json& object, const char* name) {
  if (!object.contains(name)) return false;
  if (!object.at(name).is_boolean()) return bad(std::string(name) + " must be true or false");
  return object.at(name).get<bool>();
}

// A positive whole number, required when `needed`.
Result<int64_t> limit(const json& object, const char* name, bool needed) {
  // An absent optional limit is returned as 0, which judge_gain() takes as no limit.
  if (!object.contains(name)) {
    if (needed) return bad(std::string(name) + " is missing");
    return int64_t(0);
  }
  const json& value = object.at(name);
  // Non-negative numbers are parsed as unsigned, so the upper bound is compared as uint64_t before
  // the value is converted: 3000000000 is refused, not wrapped. A fraction such as 1.5 fails the
  // integer test.
  if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<int64_t>() < 1) ||
      (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT32_MAX)))
    return bad(std::string(name) + " must be a whole number from 1 to 2147483647");
  return value.get<int64_t>();
}

// Refuses names it does not know, so a misspelt optional member is reported instead of being
// silently treated as absent. The object must already be known to be a JSON object, as key()
// throws on other iterators.
Status only_members(const json& object, std::initializer_list<const char*> known,
                    const std::string& where) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool found = false;
    for (const char* name : known) found = found || it.key() == name;
    if (!found) return bad(where + ": unknown member " + it.key());
  }
  return Done{};
}

// The three limits are required once clientAdd is true. {"clientSubtract": true} is therefore
// complete by itself, while {"clientAdd": true} fails on the missing maxAdd.
Result<CurrencyPolicy> parse_currency(const json& object, const std::string& code) {
  if (!object.is_object()) return bad("currency " + code + " must be an object");
  Status known = only_members(
      object, {"clientAdd", "clientSubtract", "maxAdd", "maxGainPerHour", "maxGainPerDay"},
      "currency " + code);
  if (!known) return known.error();
  CurrencyPolicy out;
  auto add = flag(object, "clientAdd");
  auto subtract = flag(object, "clientSubtract");
  if (!add) return add.error();
  if (!subtract) return subtract.error();
  out.client_add = add.value();
  out.client_subtract = subtract.value();
  // Pairs each member name with a pointer to its field in out, so the three limits share one
  // check. They are checked even when clientAdd is false, if present.
  for (auto [name, field] :
       {std::pair{"maxAdd", &out.max_add}, std::pair{"maxGainPerHour", &out.max_gain_per_hour},
        std::pair{"maxGainPerDay", &out.max_gain_per_day}}) {
    auto value = limit(object, name, out.client_add);
    if (!value) return make_error(errc::invalid_request, code + ": " + value.error().message);
    *field = value.value();
  }
  return out;
}

// A member's value in a stored record, or its default when the record or the
// member is absent (text that is no JSON object holds no members).
json member_of(const StringMap& values, const std::string& key, const std::string& member,
               const std::string& fallback) {
  // A missing record and a missing member give the same answer, the default. That lets
  // judge_user_data() compare a stored record with one that is absent.
  if (auto it = values.find(key); it != values.end()) {
    json doc = json_util::parse(it->second);
    if (doc.is_object() && doc.contains(member)) return doc.at(member);
  }
  // The default is kept as JSON text and parsed here, so callers compare values and spacing in the
  // text makes no difference.
  return json_util::parse(fallback);
}

}  // namespace

// Stops at the first error and returns no partial policy. An empty object is valid and lists no
// currencies, so judge_client_change() then refuses every client change. The "note" member is
// accepted but not read.
Result<EconomyPolicy> parse_economy_policy(std::string_view text) {
  json doc = json_util::parse(text);
  if (!doc.is_object()) return bad("the economy policy must be a JSON object");
  if (Status known =
          only_members(doc, {"note", "currencies", "operatorOwned", "storageBudget"}, "the policy");
      !known)
    return known.error();
  EconomyPolicy out;
  if (doc.contains("storageBudget")) {
    const json& budget = doc.at("storageBudget");
    if (!budget.is_object()) return bad("storageBudget must be an object");
    if (Status known = only_members(budget, {"userDataBytes", "eventBytesPerDay"}, "storageBudget");
        !known)
      return known.error();
    for (auto [name, field] :
         {std::pair{"userDataBytes", &out.storage_budget.user_data_bytes},
          std::pair{"eventBytesPerDay", &out.storage_budget.event_bytes_per_day}}) {
      // An absent budget member leaves the field at the default it has in EconomyPolicy.
      if (!budget.contains(name)) continue;
      auto value = limit(budget, name, true);
      if (!value)
        return make_error(errc::invalid_request, "storageBudget: " + value.error().message);
      *field = value.value();
    }
  }
  if (doc.contains("currencies")) {
    const json& currencies = doc.at("currencies");
    if (!currencies.is_object()) return bad("currencies must be an object");
    for (auto it = currencies.begin(); it != currencies.end(); ++it) {
      auto currency = parse_currency(it.value(), it.key());
      if (!currency) return currency.error();
      out.currencies[it.key()] = currency.value();
    }
  }
  if (doc.contains("operatorOwned")) {
    const json& owned = doc.at("operatorOwned");
    if (!owned.is_object()) return bad("operatorOwned must be an object");
    for (auto key = owned.begin(); key != owned.end(); ++key) {
      if (!key.value().is_object())
        return bad("operatorOwned." + key.key() + " must map members to their defaults");
      // Defaults may be any JSON value; they are stored as text, which member_of() parses again.
      for (auto member = key.value().begin(); member != key.value().end(); ++member)
        out.operator_owned[key.key()][member.key()] = json_util::dump(member.value());
    }
  }
  return out;
}

// amount is the size of the change and add gives its direction, so a subtraction is passed as a
// positive number too. A currency the policy does not list is refused like a forbidden one.
Status judge_client_change(const EconomyPolicy& policy, std::string_view code, int64_t amount,
                           bool add) {
  auto it = policy.currencies.find(std::string(code));
  // The end test comes first, so the iterator is dereferenced only for a listed currency. The
  // later use of max_add relies on this as well.
  const bool allowed =
      it != policy.currencies.end() && (add ? it->second.client_add : it->second.client_subtract);
  if (!allowed)
    return make_error(
        errc::change_not_allowed,
        std::string("clients may not ") + (add ? "add " : "subtract ") + std::string(code));
  // The limit itself is still allowed: with max_add 50, an add of 50 passes and 51 fails.
  // Subtractions have no size limit here.
  if (add && amount > it->second.max_add)
    return make_error(errc::amount_over_limit, "one add of " + std::string(code) + " is at most " +
                                                   std::to_string(it->second.max_add));
  return Done{};
}

// The gained totals must leave out the change being judged, because amount is added to them here.
Status judge_gain(const CurrencyPolicy& policy, std::string_view code, int64_t amount,
                  int64_t gained_last_hour, int64_t gained_last_day) {
  // The hour comes first, so its message is the one returned when both limits are exceeded.
  for (auto [gained, most, window] :
       {std::tuple{gained_last_hour, policy.max_gain_per_hour, "hour"},
        std::tuple{gained_last_day, policy.max_gain_per_day, "day"}}) {
    // A limit of 0 switches the check off. With a limit of 100 and 80 gained so far, 20 more
    // passes and 21 is refused.
    if (most > 0 && gained + amount > most)
      return make_error(errc::gain_limit_reached,
                        "a player gains at most " + std::to_string(most) + " " + std::string(code) +
                            " in any " + window + " (" + std::to_string(gained) + " so far)");
  }
  return Done{};
}

// Compares the operator's members before and after the write; other members of the same record may
// change freely. Returns the first violation found.
Status judge_user_data(const EconomyPolicy& policy, const StringMap& current, const StringMap& set,
                       const std::vector<std::string>& remove) {
  const StringMap none;
  auto check = [&](const std::string& key, const StringMap& after) -> Status {
    auto owned = policy.operator_owned.find(key);
    if (owned == policy.operator_owned.end()) return Done{};
    for (const auto& [member, fallback] : owned->second) {
      // Leaving a member out counts as setting it to its default. If the default is 0 and the
      // stored value 2, a new record without the member is refused; with a stored 0 it passes.
      if (member_of(current, key, member, fallback) != member_of(after, key, member, fallback))
        return make_error(errc::operator_owned,
                          key + "." + member + " is set by the operator, not by the game");
    }
    return Done{};
  };
  for (const auto& [key, value] : set)
    if (Status s = check(key, set); !s) return s;
  // Removing a record is judged against an empty map, so it passes only while the operator's
  // members equal their defaults. Keys that are also in set were judged above by their new value.
  for (const std::string& key : remove)
    if (!set.contains(key))
      if (Status s = check(key, none); !s) return s;
  return Done{};
}

// Replays the entries in the order given, which must be oldest first for the windows to work.
// Gains are grouped by currency alone, so the entries are counted as those of a single player.
std::vector<std::string> audit_ledger_against(const EconomyPolicy& policy,
                                              const std::vector<LedgerEntry>& entries) {
  std::vector<std::string> breaches;
  // Client gains of each currency still inside the day window, oldest first.
  std::map<std::string, std::deque<const LedgerEntry*>> recent;
  for (const LedgerEntry& entry : entries) {
    // Entries from other sources are not judged and do not use up the client's gain limits.
    if (entry.source != source::client) continue;
    const bool add = entry.delta > 0;
    // The ledger stores signed deltas, but the judges expect a size: a delta of -30 is judged as a
    // subtraction of 30.
    const int64_t amount = add ? entry.delta : -entry.delta;
    Status verdict = judge_client_change(policy, entry.code, amount, add);
    if (add) {
      // Gains exactly one day old have left the window. Old entries are dropped from the front, so
      // the sums below cover the last day only.
      auto& window = recent[entry.code];
      while (!window.empty() && window.front()->at_ms <= entry.at_ms - day_ms) window.pop_front();
      // The current entry is not in the window yet, so both sums hold earlier gains only, as
      // judge_gain() requires. A gain exactly one hour old no longer counts towards the hour.
      int64_t hour = 0, day = 0;
      for (const LedgerEntry* earlier : window) {
        day += earlier->delta;
        if (earlier->at_ms > entry.at_ms - hour_ms) hour += earlier->delta;
      }
      // at() cannot throw here: a passing verdict means the currency is in the policy. An entry
      // that already failed keeps its first verdict, so it yields one breach at most.
      if (verdict)
        verdict = judge_gain(policy.currencies.at(entry.code), entry.code, amount, hour, day);
      // It was applied, so it counts against what follows whatever the verdict.
      window.push_back(&entry);
    }
    if (!verdict)
      breaches.push_back("entry " + std::to_string(entry.id) + ": " + verdict.error().code + ": " +
                         verdict.error().message);
  }
  return breaches;
}

}  // namespace backend
