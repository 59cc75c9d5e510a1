// Hermite evaluation of authored curves and their JSON form.
#include "engine/curve.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {

Curve::Curve(std::vector<Keyframe> keys) {
  // Goes through set_keys so that constructed curves are sorted too, which evaluate relies on.
  set_keys(std::move(keys));
}

Curve Curve::constant(float value) {
  // With a single key the front and back are the same, so evaluate returns from one of its end
  // checks for any time.
  return Curve({{0, value, 0, 0}});
}

Curve Curve::linear(float t0, float v0, float t1, float v1) {
  // Two keys at the same time would divide by zero, so the slope becomes 0. Swapped end points
  // give the same slope and set_keys puts them in order.
  const float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0;
  return Curve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

void Curve::set_keys(std::vector<Keyframe> keys) {
  // Stable, so keys sharing a time keep their authored order. That makes a jump possible: with
  // times 0, 1, 1, 2, evaluate(1) starts from the second of the pair.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  keys_ = std::move(keys);
}

float Curve::evaluate(float t) const {
  if (keys_.empty()) return 0;
  if (t <= keys_.front().time) return keys_.front().value;
  if (t >= keys_.back().time) return keys_.back().value;
  // The end checks leave t strictly between the first and last time, so this finds neither begin
  // nor end, and it - 1 is valid.
  auto it = std::upper_bound(keys_.begin(), keys_.end(), t,
                             [](float v, const Keyframe& k) { return v < k.time; });
  const Keyframe& k1 = *it;
  const Keyframe& k0 = *(it - 1);
  const float dt = k1.time - k0.time;
  if (dt <= 0) return k1.value;
  // An infinite tangent marks a stepped segment that holds its left value. In the formula it would
  // give infinities or NaN.
  if (std::isinf(k0.out_tangent) || std::isinf(k1.in_tangent)) return k0.value;
  const float s = (t - k0.time) / dt;
  const float s2 = s * s, s3 = s2 * s;
  const float h00 = 2 * s3 - 3 * s2 + 1;
  const float h10 = s3 - 2 * s2 + s;
  const float h01 = -2 * s3 + 3 * s2;
  const float h11 = s3 - s2;
  // Tangents are slopes per unit of time, while s runs from 0 to 1, hence the factor dt. For
  // linear(0, 0, 2, 10) at t = 1 the terms are 0 + 1.25 + 5 - 1.25 = 5.
  return h00 * k0.value + h10 * dt * k0.out_tangent + h01 * k1.value + h11 * dt * k1.in_tangent;
}

bool Curve::from_json(const nlohmann::json& j, std::string& error) {
  const nlohmann::json* list = &j;
  if (j.is_object() && j.contains("keys")) list = &j["keys"];
  if (!list->is_array()) {
    error = "a curve is a list of keys";
    return false;
  }
  // Keys are gathered aside, so a bad key returns false with the existing curve untouched.
  std::vector<Keyframe> keys;
  for (size_t i = 0; i < list->size(); ++i) {
    const auto& k = (*list)[i];
    Keyframe key;
    auto number = [&](const nlohmann::json& v, float& out) {
      if (!v.is_number()) return false;
      out = v.get<float>();
      return true;
    };
    bool ok = true;
    if (k.is_array()) {
      ok = k.size() >= 2 && k.size() <= 4 && number(k[0], key.time) && number(k[1], key.value);
      if (ok && k.size() > 2) ok = number(k[2], key.in_tangent);
      if (ok && k.size() > 3) ok = number(k[3], key.out_tangent);
    } else if (k.is_object()) {
      ok = k.contains("time") && k.contains("value") && number(k["time"], key.time) &&
           number(k["value"], key.value);
      if (ok && k.contains("in")) ok = number(k["in"], key.in_tangent);
      if (ok && k.contains("out")) ok = number(k["out"], key.out_tangent);
    } else {
      ok = false;
    }
    if (!ok) {
      error = "key " + std::to_string(i) + " needs time, value and optional in/out tangents";
      return false;
    }
    keys.push_back(key);
  }
  set_keys(std::move(keys));
  return true;
}

nlohmann::json Curve::to_json() const {
  nlohmann::json out = nlohmann::json::array();
  // The order matches the four-element array form that from_json reads.
  for (const auto& k : keys_) out.push_back({k.time, k.value, k.in_tangent, k.out_tangent});
  return out;
}

}  // namespace engine
