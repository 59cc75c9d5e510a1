// Reading the shop's price list.
#include "backend/shop_prices.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace backend {

// Keeps the order of the entries, because a purchase names an item by its index in the list. Keys
// of the document that are not in shop_kinds are ignored.
Result<ShopPrices> parse_shop_prices(std::string_view text) {
  using nlohmann::json;
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return make_error(errc::invalid_argument, "ShopPrices must be a JSON object");
  ShopPrices prices;
  for (const auto& [kind, list] : shop_kinds) {
    auto it = doc.find(list);
    if (it == doc.end() || !it->is_array())
      return make_error(errc::invalid_argument,
                        std::string("ShopPrices needs a list \"") + list + "\"");
    for (const json& entry : *it) {
      auto price = entry.is_object() ? entry.find("price") : entry.end();
      // The object test comes first so that price is used only when it came from a real lookup.
      // Fractions such as 1.5 are refused, and so are unsigned numbers too large for int64_t,
      // which turn negative in the conversion.
      if (!entry.is_object() || price == entry.end() || !price->is_number_integer() ||
          price->get<int64_t>() < 0 || price->get<int64_t>() > std::numeric_limits<int32_t>::max())
        return make_error(errc::invalid_argument, std::string("every entry of ShopPrices \"") +
                                                      list +
                                                      "\" needs a \"price\" from 0 to 2147483647");
      prices[kind].push_back(price->get<int64_t>());
    }
  }
  return prices;
}

}  // namespace backend
