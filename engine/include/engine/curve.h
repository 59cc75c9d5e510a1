// Authored animation curves: keyframes with tangents, evaluated with cubic
// Hermite segments and held flat outside the first and last key.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace engine {

struct Keyframe {
  float time = 0;
  float value = 0;
  float in_tangent = 0;   // slope arriving at this key
  float out_tangent = 0;  // slope leaving this key
};

class Curve {
 public:
  Curve() = default;
  explicit Curve(std::vector<Keyframe> keys);
  static Curve constant(float value);
  static Curve linear(float t0, float v0, float t1, float v1);

  // Keys are sorted by time. Outside the key range the nearest key's value holds.
  // An infinite tangent makes the segment a step (holds the left value).
  float evaluate(float t) const;
  float operator()(float t) const { return evaluate(t); }

  const std::vector<Keyframe>& keys() const { return keys_; }
  void set_keys(std::vector<Keyframe> keys);
  bool empty() const { return keys_.empty(); }

  // Accepts [{"time":t,"value":v,"in":i,"out":o}, ...] or [[t,v,i,o], ...]
  // (tangents optional, default 0). On failure returns false and sets `error`.
  bool from_json(const nlohmann::json& j, std::string& error);
  nlohmann::json to_json() const;

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace engine
