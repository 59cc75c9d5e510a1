// Signals: one component says what happened, any number of others listen.
//
// The rules every listener can rely on:
// - listeners are called in the order they connected;
// - one connected during a call waits for the next call;
// - one disconnected during a call (by itself or another listener) is not called
//   in the rest of it;
// - a listener connected with an owner component goes when that component is
//   destroyed, so a listener never outlives what it captured;
// - a connection can be dropped from either end; dropping it twice does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/component.h"

namespace engine {

namespace signal_detail {

// The part of a signal that its connections point to; it outlives the signal
// while a call is running or a connection remembers it.
class CoreBase {
 public:
  virtual ~CoreBase() = default;
  virtual void remove(std::uint64_t id) = 0;
  virtual bool contains(std::uint64_t id) const = 0;
};

}  // namespace signal_detail

// A handle on one listener. Copies name the same listener.
class Connection {
 public:
  Connection() = default;
  void disconnect() {
    if (auto core = core_.lock()) core->remove(id_);
    core_.reset();
  }
  bool connected() const {
    auto core = core_.lock();
    return core && core->contains(id_);
  }

 private:
  template <class...>
  friend class Signal;
  Connection(std::weak_ptr<signal_detail::CoreBase> core, std::uint64_t id)
      : core_(std::move(core)), id_(id) {}
  std::weak_ptr<signal_detail::CoreBase> core_;
  std::uint64_t id_ = 0;
};

// Disconnects when it goes, for listeners that are not components.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(Connection c) : connection_(std::move(c)) {}  // NOLINT: made from a connect
  ScopedConnection(ScopedConnection&&) = default;
  ScopedConnection& operator=(ScopedConnection&& other) {
    if (this != &other) {
      connection_.disconnect();
      connection_ = std::move(other.connection_);
      other.connection_ = {};
    }
    return *this;
  }
  ~ScopedConnection() { connection_.disconnect(); }
  void disconnect() { connection_.disconnect(); }
  bool connected() const { return connection_.connected(); }

 private:
  Connection connection_;
};

template <class... Args>
class Signal {
 public:
  using Listener = std::function<void(Args...)>;

  Signal() : core_(std::make_shared<Core>()) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() { core_->entries.clear(); }

  Connection connect(Listener listener) { return add(std::move(listener), {}, false); }
  // The listener goes when `owner` is destroyed.
  Connection connect(const Component& owner, Listener listener) {
    return add(std::move(listener), owner.lifetime(), true);
  }
  void disconnect(Connection& connection) { connection.disconnect(); }
  void disconnect_all() {
    for (auto& e : core_->entries) e->removed = true;
    core_->prune();
  }

  // Listeners still connected (an owner destroyed counts as disconnected).
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& e : core_->entries)
      if (e->live()) ++n;
    return n;
  }
  bool empty() const { return size() == 0; }

  void emit(Args... args) const {
    std::shared_ptr<Core> core = core_;  // a listener may destroy the signal's holder
    ++core->depth;
    const std::size_t count = core->entries.size();
    for (std::size_t i = 0; i < count; ++i) {
      std::shared_ptr<Entry> entry = core->entries[i];
      if (entry->live()) entry->listener(args...);
    }
    if (--core->depth == 0) core->prune();
  }
  void operator()(Args... args) const { emit(args...); }

 private:
  struct Entry {
    std::uint64_t id;
    Listener listener;
    std::weak_ptr<const void> owner;
    bool owned;
    bool removed = false;
    bool live() const { return !removed && (!owned || !owner.expired()); }
  };
  struct Core : signal_detail::CoreBase {
    std::vector<std::shared_ptr<Entry>> entries;
    std::uint64_t next_id = 1;
    int depth = 0;
    void remove(std::uint64_t id) override {
      for (auto& e : entries)
        if (e->id == id) e->removed = true;
      if (depth == 0) prune();
    }
    bool contains(std::uint64_t id) const override {
      for (const auto& e : entries)
        if (e->id == id) return e->live();
      return false;
    }
    void prune() {
      std::erase_if(entries, [](const std::shared_ptr<Entry>& e) { return !e->live(); });
    }
  };

  Connection add(Listener listener, std::weak_ptr<const void> owner, bool owned) {
    if (core_->depth == 0) core_->prune();
    const std::uint64_t id = core_->next_id++;
    core_->entries.push_back(
        std::make_shared<Entry>(Entry{id, std::move(listener), std::move(owner), owned}));
    return Connection(core_, id);
  }

  std::shared_ptr<Core> core_;
};

}  // namespace engine
