// Parses the tier configuration documents of the title data.
#include "backend/tier_tables.h"

#include "json_util.h"

namespace backend {

using json_util::json;

namespace {

Result<json> parse_object(std::string_view text, const char* what) {
  json doc = json_util::parse(text);
  if (!doc.is_object()) return json_util::bad(std::string(what) + " is not a JSON object");
  return doc;
}

// Runs read_row on each element of the array member `name`, if present.
template <class Row, class ReadRow>
Status read_rows(const json& doc, const char* name, std::vector<Row>& rows, ReadRow read_row) {
  if (!doc.contains(name) || doc.at(name).is_null()) return Done{};
  const json& list = doc.at(name);
  if (!list.is_array()) return json_util::bad(std::string(name) + " must be an array");
  for (const json& item : list) {
    if (!item.is_object()) return json_util::bad(std::string(name) + " holds a non-object");
    Row row;
    Status status = read_row(item, row);
    if (!status) return status;
    rows.push_back(row);
  }
  return Done{};
}

// Reads the named integer members of an object; missing ones stay 0.
Status read_ints(const json& item, std::initializer_list<std::pair<const char*, int32_t*>> fields) {
  for (auto [name, field] : fields) {
    if (!item.contains(name)) continue;
    auto value = json_util::int32_member(item, name);
    if (!value) return value.error();
    *field = value.value();
  }
  return Done{};
}

}  // namespace

Result<TierCountries> parse_tier_countries(std::string_view text) {
  auto doc = parse_object(text, tiers_key);
  if (!doc) return doc.error();
  TierCountries out;
  const char* names[] = {"Tier1", "Tier2", "Tier3"};
  for (int i = 0; i < 3; ++i) {
    if (!doc.value().contains(names[i]) || doc.value().at(names[i]).is_null()) continue;
    const json& tier = doc.value().at(names[i]);
    if (!tier.is_object()) return json_util::bad(std::string(names[i]) + " must be an object");
    for (auto it = tier.begin(); it != tier.end(); ++it) {
      if (!it.value().is_string())
        return json_util::bad(std::string(names[i]) + " maps " + it.key() + " to a non-string");
      out.tiers[i][it.key()] = it.value().get<std::string>();
    }
  }
  return out;
}

Result<TierBlockerTable> parse_tier_blockers(std::string_view text) {
  auto doc = parse_object(text, tier_blockers_key);
  if (!doc) return doc.error();
  TierBlockerTable out;
  const char* names[] = {"tier1Blocker", "tier2Blocker", "tier3Blocker"};
  for (int i = 0; i < 3; ++i) {
    Status status =
        read_rows(doc.value(), names[i], out.tiers[i], [](const json& item, TierBlocker& row) {
          return read_ints(item,
                           {{"levelToBlock", &row.levelToBlock}, {"coinNeed", &row.coinNeed}});
        });
    if (!status) return status.error();
  }
  return out;
}

Result<TierAchievementTable> parse_tier_achievements(std::string_view text) {
  auto doc = parse_object(text, tier_achievements_key);
  if (!doc) return doc.error();
  TierAchievementTable out;
  const char* names[] = {"tier1Achievements", "tier2Achievements", "tier3Achievements"};
  for (int i = 0; i < 3; ++i) {
    Status status =
        read_rows(doc.value(), names[i], out.tiers[i], [](const json& item, TierAchievement& row) {
          return read_ints(item, {{"Achievement", &row.Achievement},
                                  {"coinNeed", &row.coinNeed},
                                  {"levelNeed", &row.levelNeed}});
        });
    if (!status) return status.error();
  }
  return out;
}

}  // namespace backend
