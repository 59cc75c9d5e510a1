// Opening addresses with the desktop's opener, never through a shell.
#include "engine/platform/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>

#include "engine/log.h"

extern char** environ;

namespace engine {

bool is_openable_address(std::string_view address) {
  // A file only when it is a page: the game's own privacy and terms pages, shipped with
  // its data, open from there when no server serves them.
  if (address.starts_with("file:///") && address.ends_with(".html") &&
      address.find("..") == std::string_view::npos)
    return std::none_of(address.begin(), address.end(), [](char c) {
      auto u = static_cast<unsigned char>(c);
      return u <= 0x20 || u == 0x7F;
    });
  static constexpr std::string_view allowed[] = {"http://", "https://", "mailto:"};
  bool scheme_ok = std::any_of(std::begin(allowed), std::end(allowed), [&](std::string_view s) {
    if (address.size() <= s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != s[i]) return false;
    return true;
  });
  if (!scheme_ok) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

SystemUrlOpener::~SystemUrlOpener() {
  // The opener returns as soon as it has handed the address on, so waiting is short.
  for (int pid : children_) ::waitpid(pid, nullptr, 0);
}

void SystemUrlOpener::reap_finished() {
  // Zero means the child still runs and stays listed. Its pid means it has just been reaped, and
  // -1 that it cannot be waited for; both leave the list. Without this, finished openers would
  // remain as zombies until the destructor.
  std::erase_if(children_, [](int pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// True means that the opener was started, not that it managed to open the address.
bool SystemUrlOpener::open_url(const std::string& address) {
  reap_finished();
  if (!is_openable_address(address)) {
    log::warning("refused to open an address that is not http, https or mailto: \"" + address +
                 "\"");
    return false;
  }
  // argv needs writable strings, hence the copies. The address travels as one argument, so no
  // shell interprets its characters.
  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int result = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (result != 0) {
    log::warning("cannot start xdg-open to open " + address);
    return false;
  }
  children_.push_back(pid);
  return true;
}

}  // namespace engine
