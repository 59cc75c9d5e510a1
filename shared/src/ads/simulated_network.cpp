// Our own advertising network: loads with latency and fill, a drawn full-screen card
// per impression (countdown, close control), rewards for views watched to the end, and
// a banner strip. Everything it reports is delivered from its own per-frame tick.
#include "shared/ads/simulated_network.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/button.h"
#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/text.h"

namespace decant::ads {
namespace {

// Drives the network from the runtime's frames; lives on an object kept across loads.
class AdNetworkTicker : public engine::Component {
 public:
  // Not owned. The network's destructor sets it to null, after which update() does nothing.
  SimulatedAdNetwork* network = nullptr;
  void update() override {
    if (!network) return;
    const double now = time().unscaled_time;
    network->tick(now);
    // The due time is absolute and the request is a delay: work due at 12.5 with the clock at 12.0
    // asks for a frame in 0.5 s. Infinity means nothing is waiting, so no frame is requested.
    if (const double due = network->next_due(); due < std::numeric_limits<double>::infinity())
      runtime().request_frame_in(due - now);
  }
};

// Interface children in canvas units (y up from the parent's centre).
engine::Object* add_child(engine::Object& parent, const std::string& name, engine::Vec2 position,
                          engine::Vec2 size) {
  engine::Object* o = parent.runtime().create_object(name, &parent);
  o->rect().enabled = true;
  o->set_size(size);
  o->set_anchored_position(position);
  return o;
}

// Anchors on the parent's opposite corners with no extra size make the child cover the parent,
// whatever size that has.
engine::Object* add_fill(engine::Object& parent, const std::string& name) {
  engine::Object* o = parent.runtime().create_object(name, &parent);
  o->rect().enabled = true;
  o->rect().anchor_min = {0, 0};
  o->rect().anchor_max = {1, 1};
  o->rect().size_delta = {0, 0};
  return o;
}

engine::Text* add_text(engine::Object& o, const std::string& text, int font_size,
                       engine::Color color) {
  auto* t = o.add_component<engine::Text>();
  t->text = text;
  t->font_size = font_size;
  t->color = color;
  return t;
}

engine::Object* add_button(engine::Object& parent, const std::string& name, engine::Vec2 position,
                           engine::Vec2 size, const std::string& sprite, const std::string& label,
                           std::function<void()> on_click) {
  engine::Object* o = add_child(parent, name, position, size);
  o->add_component<engine::Image>()->sprite = engine::Sprite{sprite};
  o->add_component<engine::Button>()->add_listener(std::move(on_click));
  add_text(*add_fill(*o, "Text"), label, 52, engine::Color::white());
  return o;
}

const char* format_name(bool rewarded) {
  return rewarded ? "REWARDED" : "INTER";
}

}  // namespace

// Negative times and revenue become 0, so a load is never due before it was asked for.
NetworkBehaviour NetworkBehaviour::from_settings(const engine::Settings& s) {
  NetworkBehaviour b;
  b.fill = s.ads_sim_fill;
  b.load_latency_s = std::max(0.0, s.ads_sim_load_latency_s);
  b.watch_time_s = std::max(0.0, s.ads_sim_watch_time_s);
  b.early_close = s.ads_sim_early_close;
  b.revenue_per_impression = std::max(0.0, s.ads_sim_revenue_per_impression);
  return b;
}

SimulatedAdNetwork::SimulatedAdNetwork() = default;

// The ticker's object is kept across loads and can outlive the network, so its pointer is cut
// before the rest is torn down.
SimulatedAdNetwork::~SimulatedAdNetwork() {
  if (auto t = ticker_.lock())
    if (auto* ticker = t->get_component<AdNetworkTicker>()) ticker->network = nullptr;
  reset();
}

// Drops waiting work without running it, so an open advertisement reports neither a reward nor its
// hiding. The behaviour override, the key and user id, and the ticker stay as they are.
void SimulatedAdNetwork::reset() {
  if (show_) destroy_object(show_->overlay);
  show_.reset();
  for (auto& [unit, banner] : banners_) destroy_object(banner.object);
  banners_.clear();
  units_.clear();
  pending_.clear();
  initialized_ = false;
}

// Destroys the object only while its own runtime is the current one. An expired handle or an
// object already destroyed is passed over.
void SimulatedAdNetwork::destroy_object(const std::weak_ptr<engine::Object>& object) {
  if (auto o = object.lock())
    if (!o->destroyed() && engine::Runtime::current() == &o->runtime()) o->destroy();
}

// --- Behaviour -----------------------------------------------------------------

NetworkBehaviour SimulatedAdNetwork::behaviour() const {
  // An override replaces the settings as a whole. Without one they are read at each call, so a
  // changed setting counts from the next load or impression.
  if (override_) return *override_;
  return NetworkBehaviour::from_settings(engine::platform().settings);
}

void SimulatedAdNetwork::set_behaviour(const NetworkBehaviour& behaviour) {
  override_ = behaviour;
}

void SimulatedAdNetwork::reset_behaviour() {
  override_.reset();
}

SimulatedAdNetwork& simulated_network() {
  static SimulatedAdNetwork network;
  return network;
}

bool set_network_behaviour(std::string_view word) {
  SimulatedAdNetwork& network = simulated_network();
  // Starting from the behaviour in force keeps its latency, watch time and revenue, and "nofill"
  // also keeps early_close. The result becomes an override, so later changes to the settings have
  // no effect until reset_behaviour().
  NetworkBehaviour b = network.behaviour();
  if (word == "fill") {
    b.fill = true;
    b.early_close = false;
  } else if (word == "nofill") {
    b.fill = false;
  } else if (word == "early-close") {
    b.fill = true;
    b.early_close = true;
  } else {
    // An unknown word leaves the behaviour untouched.
    return false;
  }
  network.set_behaviour(b);
  engine::log::info("advertising network: " + std::string(word));
  return true;
}

// --- Time ------------------------------------------------------------------------

double SimulatedAdNetwork::now() const {
  // Reads the live clock only of the runtime the network is attached to. Otherwise the last tick's
  // time stands in, which is the clock the waiting due times were counted on.
  if (engine::Runtime* rt = engine::Runtime::current(); rt && rt == runtime_)
    return rt->time().unscaled_time;
  return last_tick_;
}

// Attaches the network to the current runtime. Without a runtime it does nothing: queued work
// keeps due times based on last_tick_ until a later call finds a runtime.
void SimulatedAdNetwork::ensure_ticker() {
  engine::Runtime* rt = engine::Runtime::current();
  if (!rt) return;
  if (rt == runtime_ && !ticker_.expired()) return;
  if (rt != runtime_) {
    // Another runtime keeps another clock: carry what is waiting over to it.
    const double shift = rt->time().unscaled_time - last_tick_;
    // With the last tick at 100 and a load due at 101.5, a new clock standing at 2 gives a shift
    // of -98 and a due time of 3.5: still 1.5 s to wait.
    for (Pending& p : pending_) p.due += shift;
    last_tick_ = rt->time().unscaled_time;
    runtime_ = rt;
  }
  // Also reached in the same runtime when the ticker's object is gone; the clock is then unchanged
  // and nothing is shifted.
  engine::Object* o = rt->create_object("AdNetwork");
  o->keep_across_loads();
  o->add_component<AdNetworkTicker>()->network = this;
  ticker_ = o->handle();
}

// Queues work for a tick. Even a delay of 0 does not run inside the caller, so an event reported
// this way arrives after the request has returned.
void SimulatedAdNetwork::later(double delay, std::function<void()> action) {
  // Has to come before now(): attaching to another runtime changes the clock that now() reads, and
  // the shift must reach only entries already queued.
  ensure_ticker();
  pending_.push_back({now() + delay, next_sequence_++, std::move(action)});
}

double SimulatedAdNetwork::next_due() const {
  // While an advertisement is up, the answer is the time of the last tick, which the ticker turns
  // into a delay of 0, so the countdown is redrawn every frame.
  if (show_) return last_tick_;
  double due = std::numeric_limits<double>::infinity();
  for (const Pending& p : pending_) due = std::min(due, p.due);
  return due;
}

void SimulatedAdNetwork::tick(double now) {
  // Set before any work runs, because the display action below stamps shown_at with it.
  last_tick_ = now;
  reserve_banner_space();
  const std::uint64_t before = next_sequence_;
  // Due work in the order it was asked for; work added meanwhile waits a frame. One
  // pass splits the queue, so a frame with thousands of loads waiting stays linear.
  auto is_due = [&](const Pending& p) { return p.sequence < before && p.due <= now + 1e-9; };
  std::vector<Pending> due;
  if (std::any_of(pending_.begin(), pending_.end(), is_due)) {
    std::vector<Pending> waiting;
    waiting.reserve(pending_.size());
    for (Pending& p : pending_) (is_due(p) ? due : waiting).push_back(std::move(p));
    pending_ = std::move(waiting);
  }
  // The earlier due time goes first; the sequence number settles ties, so requests due at the same
  // moment report in the order they were made.
  std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
    return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
  });
  // Actions may call later() and so grow pending_. They run from the separate list, which that
  // growth cannot move.
  for (Pending& p : due) p.action();

  // The last condition covers the tick that has just displayed the advertisement: shown_at equals
  // now, so even a watch time of 0 stays up until the next frame.
  if (!show_ || !show_->displayed || show_->closing || show_->shown_at >= now) {
    update_overlay();
    return;
  }
  const double elapsed = now - show_->shown_at;
  // With a watch time of 10 s, early_close ends the view unpaid at 5 s; otherwise it ends at 10 s
  // and pays if rewarded. The early test comes first, so it also wins when one long frame passes
  // both marks.
  if (show_->early_close && elapsed >= show_->watch_time / 2) {
    finish_show(false);
  } else if (elapsed >= show_->watch_time) {
    finish_show(show_->kind == Kind::rewarded);
  } else {
    update_overlay();
  }
}

// --- Start-up ----------------------------------------------------------------------

void SimulatedAdNetwork::set_sdk_key(const std::string& key) {
  sdk_key_ = key;
}

void SimulatedAdNetwork::set_user_id(const std::string& user_id) {
  user_id_ = user_id;
}

void SimulatedAdNetwork::initialize() {
  // Our network needs no account key; the start-up component sets it anyway, and
  // it is never written anywhere.
  later(0, [this] {
    // The flag is raised before the callback, so it is already set while the listener runs.
    initialized_ = true;
    initialized();
  });
}

// --- Loads ---------------------------------------------------------------------------

InterstitialEvents& SimulatedAdNetwork::events_of(Kind kind) {
  // The rewarded events extend the interstitial ones, so loading and showing share one code path
  // and report through the common part. Only the reward itself goes directly to the rewarded set.
  return kind == Kind::rewarded ? static_cast<InterstitialEvents&>(rewarded) : interstitial;
}

AdInfo SimulatedAdNetwork::info_for(const std::string& unit, Kind kind) const {
  // The revenue is the behaviour's figure at the moment of the call. show() takes one AdInfo and
  // uses it for both the display and its payment, so the two agree.
  return AdInfo{unit, format_name(kind == Kind::rewarded), "Decant", "",
                behaviour().revenue_per_impression};
}

// A unit goes from idle to loading, then to ready when filled or back to idle when not; showing it
// makes it idle again.
void SimulatedAdNetwork::load(const std::string& unit, Kind kind) {
  if (unit.empty()) {
    later(0, [this, kind] { events_of(kind).load_failed("", ErrorInfo{-5001, "no ad unit"}); });
    return;
  }
  Unit& u = units_[unit];
  u.kind = kind;
  // A repeated request during a load gets no event of its own; the load under way answers for
  // both.
  if (u.phase == Phase::loading) return;
  if (u.phase == Phase::ready) {
    later(0, [this, unit, kind] {
      // The unit may have been shown between the request and this tick; then it is no longer ready
      // and nothing is reported.
      if (ready(unit, kind)) events_of(kind).loaded(unit, info_for(unit, kind));
    });
    return;
  }
  u.phase = Phase::loading;
  // Fill is decided when the load is requested, not when it arrives, so a change of behaviour in
  // between affects only later loads.
  const NetworkBehaviour b = behaviour();
  later(b.load_latency_s, [this, unit, kind, fill = b.fill] {
    // Looked up again by name, since a reference kept over the wait would dangle once reset() had
    // emptied the map.
    Unit& loading = units_[unit];
    if (loading.phase != Phase::loading) return;
    if (fill) {
      // The phase changes before the event in both branches, so a handler can show the
      // advertisement at once, or after a failure ask for another load.
      loading.phase = Phase::ready;
      events_of(kind).loaded(unit, info_for(unit, kind));
    } else {
      loading.phase = Phase::idle;
      events_of(kind).load_failed(unit, ErrorInfo{204, "No Fill"});
    }
  });
}

bool SimulatedAdNetwork::ready(const std::string& unit, Kind kind) const {
  auto it = units_.find(unit);
  // The kind must match as well: a unit loaded as an interstitial is not ready as a rewarded one.
  // Using find() keeps a mere question from adding a unit.
  return it != units_.end() && it->second.kind == kind && it->second.phase == Phase::ready;
}

void SimulatedAdNetwork::load_rewarded(const std::string& unit) {
  load(unit, Kind::rewarded);
}
bool SimulatedAdNetwork::is_rewarded_ready(const std::string& unit) const {
  return ready(unit, Kind::rewarded);
}
void SimulatedAdNetwork::show_rewarded(const std::string& unit) {
  show(unit, Kind::rewarded);
}
void SimulatedAdNetwork::load_interstitial(const std::string& unit) {
  load(unit, Kind::interstitial);
}
bool SimulatedAdNetwork::is_interstitial_ready(const std::string& unit) const {
  return ready(unit, Kind::interstitial);
}
void SimulatedAdNetwork::show_interstitial(const std::string& unit) {
  show(unit, Kind::interstitial);
}

// --- Impressions -------------------------------------------------------------------

void SimulatedAdNetwork::show(const std::string& unit, Kind kind) {
  const AdInfo info = info_for(unit, kind);
  // Refusals are reported from a tick as display_failed, like the other outcomes, and not to the
  // caller directly.
  auto fail = [&](int code, const char* message) {
    later(0, [this, unit, kind, info, code, message] {
      events_of(kind).display_failed(unit, ErrorInfo{code, message}, info);
    });
  };
  if (show_) return fail(-23, "another advertisement is on screen");
  if (!ready(unit, kind)) return fail(-24, "no advertisement is loaded");
  // The load is used up only after both checks have passed, so a request refused because another
  // advertisement is up leaves this unit ready.
  units_[unit].phase = Phase::idle;
  const NetworkBehaviour b = behaviour();
  // Watch time and early closing are copied into the show, so a change of behaviour does not alter
  // an advertisement already on screen.
  show_ = Show{unit, kind, 0, b.watch_time_s, b.early_close, false, false, false, {}};
  if (engine::Object* overlay = build_overlay(kind)) show_->overlay = overlay->handle();
  later(0, [this, unit, kind, info] {
    if (!show_ || show_->unit != unit) return;
    show_->displayed = true;
    show_->shown_at = last_tick_;
    events_of(kind).displayed(unit, info);
    events_of(kind).revenue_paid(unit, info);
  });
  // Fills in the countdown at once. The show is not marked displayed yet, so it reads the full
  // watch time.
  update_overlay();
}

void SimulatedAdNetwork::finish_show(bool pay_reward) {
  if (!show_ || show_->closing) return;
  // Marked before any handler runs, so neither a tap on the close control nor a call from the
  // reward handler can finish the same show twice.
  show_->closing = true;
  const std::string unit = show_->unit;
  const Kind kind = show_->kind;
  const AdInfo info = info_for(unit, kind);
  // The card goes now, but show_ stays occupied until the next tick, and until then show() still
  // refuses with -23.
  destroy_object(show_->overlay);
  if (pay_reward) {
    show_->rewarded = true;
    // The reward is reported in this call and the hiding on a later tick, so a listener to hidden
    // already knows whether the view was paid.
    rewarded.received_reward(unit, Reward{kRewardLabel, kRewardAmount}, info);
  }
  later(0, [this, unit, kind, info] {
    // Cleared before the event, so a handler of hidden can show the next advertisement straight
    // away.
    show_.reset();
    events_of(kind).hidden(unit, info);
  });
}

void SimulatedAdNetwork::close_current() {
  if (!show_ || show_->closing) return;
  if (!show_->displayed) {
    // Closed before the network even reported it: it still counts as shown.
    show_->displayed = true;
    const std::string unit = show_->unit;
    const Kind kind = show_->kind;
    const AdInfo info = info_for(unit, kind);
    events_of(kind).displayed(unit, info);
    events_of(kind).revenue_paid(unit, info);
  }
  // Closing by hand pays nothing, however much of a rewarded view has been watched.
  finish_show(false);
}

void SimulatedAdNetwork::click_current() {
  if (!show_ || !show_->displayed || show_->closing) return;
  // The unit and kind are copied because the show may be gone by the time this runs. A click
  // neither ends nor pauses the view.
  later(0, [this, unit = show_->unit, kind = show_->kind] {
    events_of(kind).clicked(unit, info_for(unit, kind));
  });
}

// --- Drawing -----------------------------------------------------------------------

engine::Object* SimulatedAdNetwork::build_overlay(Kind kind) {
  engine::Runtime* rt = engine::Runtime::current();
  if (!rt) return nullptr;
  // The countdown and the end of the view are driven by ticks, so the overlay needs a ticker in
  // this runtime.
  ensure_ticker();
  const bool is_rewarded = kind == Kind::rewarded;
  engine::Object* root = rt->create_object("AdOverlay");
  root->rect().enabled = true;
  root->set_size({1080, 1920});
  // A screen change below must not take the advertisement away in the middle of a view.
  root->keep_across_loads();
  root->add_component<engine::Canvas>()->sorting_order = kOverlaySortingOrder;

  // The shade takes every tap that misses the card, so the screen below stays still.
  add_fill(*root, "Shade")->add_component<engine::Image>()->color = {0.02f, 0.03f, 0.08f, 0.86f};
  engine::Object* card = add_child(*root, "Card", {0, 0}, {880, 1180});
  card->add_component<engine::Image>()->sprite = engine::Sprite{"panel"};
  const engine::Color ink{0.16f, 0.18f, 0.26f, 1};
  add_text(*add_child(*card, "Sponsored", {0, 520}, {600, 70}), "SPONSORED", 40,
           {0.45f, 0.47f, 0.55f, 1});
  add_text(*add_child(*card, "Title", {0, 370}, {800, 130}), "Decant Ads", 84, ink);
  add_text(*add_child(*card, "Body", {0, 150}, {760, 240}),
           is_rewarded ? "Rewarded video\nWatch to the end for your reward" : "Advertisement", 48,
           ink);
  // update_overlay() finds this text and the bar's fill by the paths "Card/Countdown" and
  // "Card/ProgressBar/Fill"; after a rename here it would silently stop updating them.
  add_text(*add_child(*card, "Countdown", {0, -130}, {760, 110}), "", 64, ink);
  engine::Object* bar = add_child(*card, "ProgressBar", {0, -260}, {700, 36});
  bar->add_component<engine::Image>()->color = {0.80f, 0.82f, 0.88f, 1};
  auto* fill = add_fill(*bar, "Fill")->add_component<engine::Image>();
  fill->color = {0.25f, 0.72f, 0.36f, 1};
  fill->fill_amount = 0;
  add_button(*card, "LearnMore", {0, -430}, {480, 140}, "button_green", "LEARN MORE",
             [this] { click_current(); });
  add_button(*card, "Close", {370, 520}, {110, 110}, "button_orange", "X",
             [this] { close_current(); });
  return root;
}

void SimulatedAdNetwork::update_overlay() {
  if (!show_) return;
  auto overlay = show_->overlay.lock();
  if (!overlay || overlay->destroyed()) return;
  const double elapsed = show_->displayed ? std::max(0.0, last_tick_ - show_->shown_at) : 0.0;
  const double remaining = std::max(0.0, show_->watch_time - elapsed);
  // Rounded up, so 4.2 s left reads 5 and 0 appears only when the time is over.
  const int seconds = static_cast<int>(std::ceil(remaining));
  if (engine::Object* c = overlay->find("Card/Countdown"))
    if (auto* text = c->get_component<engine::Text>())
      text->text = show_->kind == Kind::rewarded ? "Reward in " + std::to_string(seconds)
                                                 : "Closes in " + std::to_string(seconds);
  // A watch time of 0 shows a full bar, which also avoids dividing by zero.
  if (engine::Object* f = overlay->find("Card/ProgressBar/Fill"))
    if (auto* image = f->get_component<engine::Image>())
      image->fill_amount = show_->watch_time > 0
                               ? static_cast<float>(std::min(1.0, elapsed / show_->watch_time))
                               : 1.0f;
}

// --- Banners -----------------------------------------------------------------------

void SimulatedAdNetwork::build_banner(const std::string& unit, Banner& banner) {
  // A living object is kept, so show_banner() can call this every time; the banner is rebuilt from
  // its stored position, colour and visibility only when the object is gone.
  if (!banner.object.expired()) return;
  engine::Runtime* rt = engine::Runtime::current();
  if (!rt) return;
  engine::Object* root = rt->create_object("AdBanner");
  root->rect().enabled = true;
  root->set_size({1080, 1920});
  root->keep_across_loads();
  root->add_component<engine::Canvas>()->sorting_order = kBannerSortingOrder;
  engine::Object* strip = rt->create_object("Strip", root);
  strip->rect().enabled = true;
  const bool top = banner.position == BannerPosition::top_center;
  // Both anchors lie on the same edge, across the full width, and the pivot sits on that edge too,
  // so the strip's height grows towards the middle of the screen.
  strip->rect().anchor_min = {0, top ? 1.0f : 0.0f};
  strip->rect().anchor_max = {1, top ? 1.0f : 0.0f};
  strip->rect().pivot = {0.5f, top ? 1.0f : 0.0f};
  strip->rect().size_delta = {0, kBannerHeight};
  strip->set_anchored_position({0, 0});
  strip->add_component<engine::Image>()->color = banner.color;
  add_text(*add_fill(*strip, "Text"), "Sponsored  -  Decant Ads", 40, engine::Color::white());
  root->set_active(banner.visible);
  banner.object = root->handle();
  (void)unit;
}

// A banner stands as high on a screen held on its side as upright: kBannerHeight
// units of the portrait reference laid on the same screen (a phone's 50-point
// banner), not a share of the shorter landscape canvas, which made it a fifth of
// the height.
float SimulatedAdNetwork::banner_height_px(const engine::Runtime& rt) {
  const float w = static_cast<float>(rt.screen_width()), h = static_cast<float>(rt.screen_height());
  // Comparing short and long sides makes the result the same after a rotation: 1080x1920 and
  // 1920x1080 both give a factor of 1, and 720x1600 gives the smaller of 0.67 and 0.83.
  const float short_side = std::min(w, h), long_side = std::max(w, h);
  return kBannerHeight * std::min(short_side / 1080.0f, long_side / 1920.0f);
}

// The interface keeps clear of a shown banner: its band is the runtime's overlay inset.
void SimulatedAdNetwork::reserve_banner_space() {
  engine::Runtime* rt = engine::Runtime::current();
  if (!rt) return;
  // Worked out afresh on each tick, so the space of a banner that was hidden or destroyed is given
  // back without a separate step.
  engine::Insets insets;
  for (auto& [unit, banner] : banners_) {
    auto o = banner.object.lock();
    if (!o || !banner.visible || !o->active_in_hierarchy()) continue;
    const auto* canvas = o->get_component<engine::Canvas>();
    const float px = banner_height_px(*rt);
    // The strip keeps that height in pixels whatever the canvas's scale.
    if (engine::Object* strip = o->find("Strip")) {
      // Canvas units times the scale give pixels, so 100 px on a canvas scaled by 0.5 need 200
      // units.
      const float units = canvas ? px / canvas->scale_factor() : px;
      // Read through the const accessor and written only when different, so a strip already at the
      // right height is not modified every frame.
      if (std::as_const(*strip).rect().size_delta.y != units) strip->rect().size_delta = {0, units};
    }
    float& edge = banner.position == BannerPosition::top_center ? insets.top : insets.bottom;
    // Banners on the same edge overlap rather than stack, so the tallest one counts, not their
    // sum.
    edge = std::max(edge, px);
  }
  if (rt->overlay_insets() != insets) rt->set_overlay_insets(insets);
}

void SimulatedAdNetwork::create_banner(const std::string& unit, BannerPosition position) {
  Banner& banner = banners_[unit];
  // Creating a banner again for the same unit replaces its object, while the colour and visibility
  // set earlier carry over to the new one.
  destroy_object(banner.object);
  banner.object.reset();
  banner.position = position;
  build_banner(unit, banner);
}

void SimulatedAdNetwork::set_banner_background_color(const std::string& unit, engine::Color color) {
  auto it = banners_.find(unit);
  if (it == banners_.end()) return;
  // Kept in the record as well as on the strip, so a banner rebuilt later has the same colour.
  it->second.color = color;
  if (auto o = it->second.object.lock())
    if (engine::Object* strip = o->find("Strip"))
      if (auto* image = strip->get_component<engine::Image>()) image->color = color;
}

void SimulatedAdNetwork::show_banner(const std::string& unit) {
  auto it = banners_.find(unit);
  if (it == banners_.end()) return;
  // Set before building, because build_banner() takes the new object's active state from it. The
  // set_active() call below serves an object that already existed.
  it->second.visible = true;
  build_banner(unit, it->second);
  if (auto o = it->second.object.lock()) o->set_active(true);
}

void SimulatedAdNetwork::hide_banner(const std::string& unit) {
  auto it = banners_.find(unit);
  if (it == banners_.end()) return;
  // The object is kept for the next show_banner(); the interface gets its space back at the next
  // tick.
  it->second.visible = false;
  if (auto o = it->second.object.lock()) o->set_active(false);
}

}  // namespace decant::ads
