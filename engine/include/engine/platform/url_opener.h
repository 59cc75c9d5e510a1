// Opening an address in the browser or the app store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // True when the address was handed to the system. Never blocks.
  virtual bool open_url(const std::string& address) = 0;
};

// Whether an address may reach the system opener: http, https or mailto, or a file://
// address of an .html page (the game's own pages), with no spaces or control
// characters. Addresses come from settings and authored data, so anything else (another
// file, an option-like text, a custom scheme) is refused.
bool is_openable_address(std::string_view address);

// Runs `xdg-open ADDRESS` without a shell, the address as one argument; children are
// reaped as they finish.
class SystemUrlOpener final : public UrlOpener {
 public:
  ~SystemUrlOpener() override;
  bool open_url(const std::string& address) override;

 private:
  void reap_finished();
  std::vector<int> children_;
};

// Records every address the game asked for, openable or not.
class RecordingUrlOpener final : public UrlOpener {
 public:
  bool open_url(const std::string& address) override {
    opened.push_back(address);
    return is_openable_address(address);
  }
  std::vector<std::string> opened;
};

}  // namespace engine
