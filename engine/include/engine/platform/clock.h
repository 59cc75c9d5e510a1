// The device's clocks. Game code asks for "now" here and never reads the system clock
// itself, so tests and the headless driver can set and move time.
#pragma once

#include <atomic>
#include <string_view>

#include "engine/platform/time_text.h"

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint utc_now() const = 0;
  // The wall-clock time of the device's time zone, as fields: formatting it with the
  // UTC formatters prints the local date and time.
  virtual TimePoint local_now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint utc_now() const override;
  TimePoint local_now() const override;
};

// A clock that stands still until told to move; the driver's `clock ISO` and `clock +S`.
class FakeClock final : public Clock {
 public:
  FakeClock();  // 2025-01-01T09:00:00Z, local offset 0
  TimePoint utc_now() const override;
  TimePoint local_now() const override;

  void set_utc(TimePoint instant);
  // False (and the clock unchanged) when the text is not a date-time parse_date_time accepts.
  bool set_text(std::string_view iso8601);
  void advance_seconds(double seconds);
  void set_local_offset_minutes(int minutes);

 private:
  std::atomic<long long> utc_ms_;
  std::atomic<int> offset_minutes_{0};
};

}  // namespace engine
