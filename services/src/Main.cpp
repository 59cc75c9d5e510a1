// The deep-link receiver of the second attribution service.
#include "services/Main.h"

#include <string>

#include "shared/attribution/attribution_client.h"

namespace decant {

namespace {
Main* link_receiver = nullptr;  // the Main that holds the link handler
}  // namespace

void Main::awake() {
  link_receiver = this;
  attribution::set_link_handler(
      [this](const std::string& parameters) { OnSingularLinkResolved(parameters); });
}

void Main::on_destroy() {
  if (link_receiver != this) return;
  link_receiver = nullptr;
  attribution::set_link_handler({});
}

void Main::OnSingularLinkResolved(const std::string&) {
  ++links_received_;
}

}  // namespace decant
