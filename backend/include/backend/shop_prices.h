// What the shop items cost: the title-data entry "ShopPrices", in the shape of
// the game's data/rewards/shop_prices.json ({"bottles": [{"price": 0, ...}, ...],
// "backgrounds": [...]}); a database without one uses that file as it was when
// this program was built. The server reads prices only from here, never from a
// client, so a purchase costs what the operator says.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend/result.h"

namespace backend {

inline constexpr const char* shop_prices_key = "ShopPrices";
// Items are paid in coins.
inline constexpr const char* shop_currency = "CN";

// Item kind ("bottle", "background") -> price per position.
using ShopPrices = std::map<std::string, std::vector<int64_t>>;

Result<ShopPrices> parse_shop_prices(std::string_view text);
std::string_view shipped_shop_prices();

// The kinds a client may buy, and the list of the price file each reads.
inline constexpr const char* shop_kinds[][2] = {{"bottle", "bottles"},
                                                {"background", "backgrounds"}};

}  // namespace backend
