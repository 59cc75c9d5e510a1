// The second attribution service's deep-link receiver: it registers itself when
// created and takes resolved links without acting on them.
#pragma once

#include <string>

#include "engine/component.h"

namespace decant {

class Main : public engine::Component {
 public:
  void OnSingularLinkResolved(const std::string& parameters_json);
  // How many links arrived; only tests look.
  int links_received() const { return links_received_; }

  void awake() override;
  void on_destroy() override;

 private:
  int links_received_ = 0;
};

}  // namespace decant
