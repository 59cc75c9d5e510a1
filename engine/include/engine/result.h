// Errors as values: loaders and drivers return these instead of throwing, so a
// bad data file becomes one clear message and never a crash.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace engine {

class Status {
 public:
  Status() = default;
  static Status ok() { return {}; }
  static Status failure(std::string message) {
    Status s;
    s.error_ = std::move(message);
    return s;
  }
  bool is_ok() const { return !error_; }
  explicit operator bool() const { return is_ok(); }
  const std::string& error() const {
    static const std::string none;
    return error_ ? *error_ : none;
  }

 private:
  std::optional<std::string> error_;
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Status failure) : error_(failure.error()) {}
  bool is_ok() const { return value_.has_value(); }
  explicit operator bool() const { return is_ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

}  // namespace engine
