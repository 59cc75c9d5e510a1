// A backend client for headless runs: it forwards to the real one and counts the
// calls whose replies have not reached the main-thread queue yet, so the driver can
// let each frame's requests settle before the next frame. Scripts then see a reply
// on the frame after its request however loaded the machine is, and repeat exactly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "backend/forwarding_client.h"

namespace host {

class SettledBackend final : public backend::ForwardingClient {
 public:
  // `make` builds the real client around the poster it is given.
  explicit SettledBackend(
      const std::function<std::unique_ptr<backend::Client>(backend::Poster)>& make);

  // Waits until every call made so far has posted its reply; false on timeout.
  bool wait_settled(std::chrono::milliseconds timeout);

 protected:
  backend::Client* inner() const override { return inner_.get(); }
  void sending() override;

 private:
  void posted();

  std::mutex mutex_;
  std::condition_variable settled_;
  int outstanding_ = 0;
  std::unique_ptr<backend::Client> inner_;
};

}  // namespace host
