// Reads and writes the "playerDetails" record in its compact stored form.
#include "backend/player_details.h"

#include "json_util.h"

namespace backend {

using json_util::json;

std::string to_json(const PlayerDetails& details) {
  // ordered_json keeps the members in the order the stored form fixes.
  nlohmann::ordered_json out;
  out["lastReward"] = details.lastReward;
  out["lastRewardTime"] = details.lastRewardTime;
  out["lastWithdrawRequestTime"] = details.lastWithdrawRequestTime;
  out["specialPass"] = details.specialPass;
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<PlayerDetails> parse_player_details(std::string_view text) {
  const json doc = json_util::parse(text);
  if (!doc.is_object()) return json_util::bad("playerDetails is not a JSON object");
  PlayerDetails details;
  if (doc.contains("lastReward")) {
    auto value = json_util::int32_member(doc, "lastReward");
    if (!value) return value.error();
    details.lastReward = value.value();
  }
  for (auto [name, field] :
       {std::pair{"lastRewardTime", &details.lastRewardTime},
        std::pair{"lastWithdrawRequestTime", &details.lastWithdrawRequestTime}}) {
    if (!doc.contains(name)) continue;
    // A null time is how an absent one may have been written; it reads as empty.
    if (doc.at(name).is_null()) continue;
    auto value = json_util::string_member(doc, name);
    if (!value) return value.error();
    *field = std::move(value.value());
  }
  if (doc.contains("specialPass")) {
    if (!doc.at("specialPass").is_boolean())
      return json_util::bad("specialPass must be true or false");
    details.specialPass = doc.at("specialPass").get<bool>();
  }
  return details;
}

}  // namespace backend
