#include "driver/invariants.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "backend/service.h"
#include "backend/storage.h"
#include "driver/backend_watch.h"
#include "driver/inspect.h"
#include "driver/script.h"
#include "driver/ui_query.h"
#include "engine/camera.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "flow/UIManager.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/LevelContainer.h"
#include "rewards/Demo.h"
#include "services/PlayfabManager.h"
#include "shared/pref_keys.h"
#include "shared/shop_mirror.h"

namespace driver {
namespace {

constexpr int kMaxLayers = 4;
// A board's colours are read once its bottles have had their first frames.
constexpr int kBoardSettleFrames = 3;
// How far apart a claim on screen and the grant behind it may be: the prize panel
// slides in for a while after the grant was sent.
constexpr long long kClaimWindowFrames = 180;
// A claim not paid by then is unpaid even if the backend never goes quiet.
constexpr long long kClaimDeadlineFrames = 900;
// Half a second: longer than an elastic bounce, far shorter than a spin.
constexpr int kPrizeGoneFrames = 30;
constexpr std::size_t kMaxKeptLog = 20000;
// Error lines that report the player's world rather than a fault of the game: the
// connectivity watchdog writes this one whenever the network goes away.
constexpr const char* kWorldErrors[] = {"Internet connection lost!"};

// Behind a network that loses replies, the game's word that a call found no backend
// is the world's doing too.
constexpr const char* kLostReply = "the backend cannot be reached";

// The preference store's word that it found its file damaged and set it aside.
constexpr const char* kDamagedStart = "preference store ";
constexpr const char* kDamaged = " is damaged; moved to ";

bool is_fault(const engine::log::Line& line, bool lossy_network, bool damaged_preferences) {
  if (line.level != engine::log::Level::error) return false;
  for (const char* world : kWorldErrors)
    if (line.message == world) return false;
  if (damaged_preferences && line.message.rfind(kDamagedStart, 0) == 0 &&
      line.message.find(kDamaged) != std::string::npos)
    return false;
  return !(lossy_network && line.message.find(kLostReply) != std::string::npos);
}

bool colour_before(const engine::Color& a, const engine::Color& b) {
  return std::tie(a.r, a.g, a.b, a.a) < std::tie(b.r, b.g, b.b, b.a);
}

std::string describe_colours(const std::vector<engine::Color>& colours) {
  std::string out;
  char text[64];
  for (const engine::Color& c : colours) {
    std::snprintf(text, sizeof text, "%s(%.3g,%.3g,%.3g)", out.empty() ? "" : " ", c.r, c.g, c.b);
    out += text;
  }
  return out;
}

bool on_screen(const engine::Runtime& runtime, engine::Vec2 p) {
  return p.x >= 0 && p.y >= 0 && p.x < static_cast<float>(runtime.screen_width()) &&
         p.y < static_cast<float>(runtime.screen_height());
}

// The bottle a tap at `pixel` would reach through the board's point query, when no
// interface element takes the tap first.
decant::Bottlecontroller* bottle_at(const InterfaceHits& hits, engine::Vec2 pixel) {
  if (hits.at(pixel)) return nullptr;
  const engine::Camera* camera = engine::Camera::main();
  if (!camera) return nullptr;
  engine::Runtime* runtime = engine::Runtime::current();
  if (!runtime) return nullptr;
  engine::Collider2D* area =
      engine::physics2d::overlap_point(*runtime, camera->screen_to_world(pixel).xy());
  return area ? area->object().get_component<decant::Bottlecontroller>() : nullptr;
}

std::optional<engine::Vec2> tap_pixel(const engine::Runtime& runtime, const Command& c) {
  if (c.kind == CommandKind::tap) {
    engine::Object* object = runtime.find(c.args[0]);
    if (!object) return std::nullopt;
    return screen_centre(*object);
  }
  if (c.kind == CommandKind::tap_at)
    return engine::Vec2{std::strtof(c.args[0].c_str(), nullptr),
                        std::strtof(c.args[1].c_str(), nullptr)};
  return std::nullopt;
}

}  // namespace

Invariants::Invariants(engine::Runtime& runtime, InvariantLimits limits)
    : runtime_(runtime), limits_(limits), backend_(std::make_unique<BackendWatch>()) {
  last_reachable_ = runtime_.time().unscaled_time;
}

Invariants::~Invariants() = default;

std::vector<engine::log::Line> Invariants::take_log() {
  std::vector<engine::log::Line> out = std::move(log_);
  log_.clear();
  for (engine::log::Line& line : engine::log::take_recent()) out.push_back(std::move(line));
  return out;
}

void Invariants::before(const Command& c) {
  if (done_ || lift_ || (c.kind != CommandKind::tap && c.kind != CommandKind::tap_at)) return;
  const decant::LevelContainer* board = decant::LevelContainer::instance;
  if (!board) return;
  const std::optional<engine::Vec2> pixel = tap_pixel(runtime_, c);
  if (!pixel || !on_screen(runtime_, *pixel)) return;
  const InterfaceHits hits(runtime_);
  decant::Bottlecontroller* bottle = bottle_at(hits, *pixel);
  if (!bottle) return;
  // Idle: nothing lifted, and the bottle may be lifted (not filled, not empty, not
  // pouring). A bottle still being filled may be lifted at once.
  for (const decant::Bottlecontroller* b : board->bottles_in_board_order())
    if (b->Selected) return;
  if (bottle->filled() || bottle->numberofcolorsinbottle() < 1 || bottle->is_pouring()) return;
  lift_ = Lift{bottle->object().handle(), bottle->object().path(), *pixel, 2};
}

std::optional<Broken> Invariants::after_frame() {
  if (done_) return std::nullopt;
  ++frame_;
  backend_->note_frame();
  std::optional<Broken> broken = check_log();
  if (!broken) broken = check_board();
  if (!broken) broken = check_drawn_board();
  if (!broken) broken = check_lift();
  if (!broken) broken = check_coins();
  if (!broken) broken = check_items();
  if (!broken) broken = check_claims();
  if (!broken) broken = check_grants_once();
  if (!broken && frame_ % 6 == 0) broken = check_reachable();
  if (broken) done_ = true;
  return broken;
}

std::optional<Broken> Invariants::check_log() {
  std::optional<Broken> broken;
  for (engine::log::Line& line : engine::log::take_recent()) {
    if (!broken && is_fault(line, lossy_network_, damaged_preferences_))
      broken = Broken{"error-logged", "the log says: " + line.message};
    if (log_.size() < kMaxKeptLog) log_.push_back(std::move(line));
  }
  return broken;
}

std::optional<Broken> Invariants::check_board() {
  const decant::LevelContainer* board = decant::LevelContainer::instance;
  if (!board) {
    board_.reset();
    colours_known_ = false;
    return std::nullopt;
  }
  if (board_.expired() || board_.lock().get() != &board->object()) {
    board_ = const_cast<decant::LevelContainer*>(board)->object().handle();
    board_age_ = 0;
    colours_known_ = false;
  }
  std::vector<engine::Color> colours;
  for (const decant::Bottlecontroller* b : board->bottles_in_board_order()) {
    const int layers = b->numberofcolorsinbottle();
    if (layers < 0 || layers > kMaxLayers)
      return Broken{"bottle-layers",
                    b->object().path() + " holds " + std::to_string(layers) + " layers"};
    const std::vector<engine::Color> stack = b->bottlecolors();
    for (int i = 0; i < layers; ++i) colours.push_back(stack[static_cast<std::size_t>(i)]);
  }
  std::sort(colours.begin(), colours.end(), colour_before);
  if (!colours_known_) {
    if (++board_age_ >= kBoardSettleFrames) {
      colours_ = std::move(colours);
      colours_known_ = true;
    }
    return std::nullopt;
  }
  if (colours != colours_)
    return Broken{"colours-conserved", "level " + std::to_string(board->levelvalue) +
                                           " loaded with " + describe_colours(colours_) +
                                           "; the board now holds " + describe_colours(colours)};
  return std::nullopt;
}

// The bottles show the board session, the board's only state: once no pour is in
// flight, every bottle is drawn filled to its count, in its layers' colours, capped
// when filled.
std::optional<Broken> Invariants::check_drawn_board() {
  const decant::LevelContainer* board = decant::LevelContainer::instance;
  if (!board || !board->session() || !board->board_session.settled()) return std::nullopt;
  const std::string differs = board->animator().drawn_differs_from_session();
  if (differs.empty()) return std::nullopt;
  return Broken{"board-drawn", "level " + std::to_string(board->levelvalue) + ": " + differs};
}

std::optional<Broken> Invariants::check_lift() {
  if (!lift_) return std::nullopt;
  auto object = lift_->bottle.lock();
  const decant::Bottlecontroller* bottle =
      object && !object->destroyed() ? object->get_component<decant::Bottlecontroller>() : nullptr;
  if (!bottle || bottle->Selected) {
    lift_.reset();
    return std::nullopt;
  }
  if (--lift_->frames_left > 0) return std::nullopt;
  const std::string name = lift_->name;
  const engine::Vec2 pixel = lift_->pixel;
  lift_.reset();
  // The tap was judged on the board as it stood before the frame. A screen that had
  // just loaded may put back a saved board in that frame's start, before the tap
  // reaches it (the player never sees the board it replaced): the bottle may then
  // hold nothing to lift, or stand elsewhere, its extra tube placed again; and a
  // panel opening in that frame takes the tap as it would a player's finger.
  if (bottle->filled() || bottle->numberofcolorsinbottle() < 1 || bottle->is_pouring() ||
      bottle_at(InterfaceHits(runtime_), pixel) != bottle)
    return std::nullopt;
  return Broken{"tap-ignored", "a tap on " + name +
                                   " (not filled, not empty, not pouring, nothing lifted, no "
                                   "panel over it) did not lift it within two frames"};
}

namespace {
bool queued(const std::string& key) {
  const decant::PlayfabManager* mirror = decant::PlayfabManager::instance;
  return !key.empty() && mirror && mirror->grants() && mirror->grants()->contains(key);
}
}  // namespace

std::optional<Broken> Invariants::check_coins() {
  const decant::PlayfabManager* mirror = decant::PlayfabManager::instance;
  if (!mirror) return std::nullopt;
  if (mirror->userCoins < 0)
    return Broken{"coins-negative", "the coin mirror reads " + std::to_string(mirror->userCoins)};
  if (backend_->outstanding() == 0 && backend_->quiet_frames() >= limits_.quiet_frames &&
      backend_->coins() && mirror->logged_in() && mirror->userCoins != *backend_->coins())
    return Broken{"coins-mirror", "the coin mirror reads " + std::to_string(mirror->userCoins) +
                                      " while the backend's balance is " +
                                      std::to_string(*backend_->coins())};
  return std::nullopt;
}

// Nothing the backend keeps is lost on the device after a refresh: an item it
// said is owned shows as owned in its shop's lock string from then on.
std::optional<Broken> Invariants::check_items() {
  auto& prefs = engine::platform().prefs;
  for (const auto& [kind, index] : backend_->items()) {
    const bool bottle = kind == decant::kBottleItem;
    const std::string lock =
        bottle
            ? prefs.get_string(decant::keys::bottlelockfile, decant::pref_defaults::bottlelockfile)
            : prefs.get_string(decant::keys::bglockfile, decant::pref_defaults::bglockfile);
    if (index >= 0 && static_cast<std::size_t>(index) < lock.size() &&
        lock[static_cast<std::size_t>(index)] == '1')
      continue;
    return Broken{"item-lost", "the backend says " + kind + " " + std::to_string(index) +
                                   " is owned, but the lock string reads " + lock};
  }
  return std::nullopt;
}

void Invariants::note_claim(int amount, const std::string& what) {
  claims_.push_back({backend_->frame(), amount, what});
}

std::optional<Broken> Invariants::check_claims() {
  // The level-complete panel's "received" line after COLLECT.
  if (const decant::UIManager* ui = decant::UIManager::instance) {
    const bool shown = ui->receivedCoinText && ui->receivedCoinText->object().active_in_hierarchy();
    if (shown && !collect_text_shown_) note_claim(ui->coinsForCollect, "the collected coins");
    collect_text_shown_ = shown;
  } else {
    collect_text_shown_ = false;
  }
  // The wheel's prize panel coming on screen with a coin prize.
  bool prize = false;
  if (const decant::Demo* wheel = decant::Demo::instance;
      wheel && wheel->rewardScreen && wheel->rewardAmount &&
      wheel->rewardScreen->active_in_hierarchy()) {
    const std::optional<engine::Vec2> centre = screen_centre(*wheel->rewardScreen);
    const std::string& text = wheel->rewardAmount->text;
    const std::string suffix = " COINS";
    if (centre && on_screen(runtime_, *centre) && text.size() > suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
      prize = true;
      if (!prize_shown_) {
        int amount = 0;
        std::from_chars(text.data(), text.data() + text.size() - suffix.size(), amount);
        note_claim(amount, "the wheel's prize");
      }
    }
  }
  // The prize panel slides in with an elastic ease that can carry it over the
  // screen's edge and back; only a panel gone for a while and back is a new prize.
  if (prize)
    prize_gone_frames_ = 0;
  else if (prize_shown_ && ++prize_gone_frames_ < kPrizeGoneFrames)
    prize = true;
  prize_shown_ = prize;

  if (claims_.empty()) return std::nullopt;
  const auto& grants = backend_->grants();
  const bool settled =
      backend_->outstanding() == 0 && backend_->quiet_frames() >= limits_.quiet_frames;
  std::vector<Claim> waiting;
  for (const Claim& claim : claims_) {
    bool paid = false, pending = false, queued_grant = false;
    for (std::size_t i = static_cast<std::size_t>(grants_matched_); i < grants.size(); ++i) {
      const BackendWatch::Grant& g = grants[i];
      if (g.amount != claim.amount || g.frame < claim.frame - kClaimWindowFrames ||
          g.frame > claim.frame + 2)
        continue;
      if (g.state == BackendWatch::Grant::State::accepted) {
        paid = true;
        grants_matched_ = static_cast<long long>(i) + 1;
        break;
      }
      if (g.state == BackendWatch::Grant::State::pending) pending = true;
      // A grant whose reply was lost waits in the game's durable queue and is sent
      // again with the same key: it is on its way, not lost, however long the
      // network stays down.
      if (g.state == BackendWatch::Grant::State::failed && queued(g.key)) queued_grant = true;
    }
    if (paid) continue;
    if (queued_grant) {
      waiting.push_back(claim);
      continue;
    }
    if ((settled && !pending) || backend_->frame() - claim.frame > kClaimDeadlineFrames)
      return Broken{"reward-unpaid", "the game showed " + claim.what + " (" +
                                         std::to_string(claim.amount) +
                                         " coins) as received, but the backend accepted no "
                                         "grant of them"};
    waiting.push_back(claim);
  }
  claims_ = std::move(waiting);
  return std::nullopt;
}

std::optional<Broken> Invariants::check_reachable() {
  const double now = runtime_.time().unscaled_time;
  const InterfaceHits hits(runtime_);
  bool reachable = !reachable_buttons(runtime_, hits).empty();
  if (!reachable)
    if (const decant::LevelContainer* board = decant::LevelContainer::instance)
      for (const decant::Bottlecontroller* b : board->bottles_in_board_order()) {
        const std::optional<engine::Vec2> pixel = screen_centre(b->object());
        if (pixel && on_screen(runtime_, *pixel) && bottle_at(hits, *pixel) == b) {
          reachable = true;
          break;
        }
      }
  if (reachable) {
    last_reachable_ = now;
    return std::nullopt;
  }
  if (now - last_reachable_ < limits_.stuck_seconds) return std::nullopt;
  const engine::Object* cover =
      hits.at({runtime_.screen_width() / 2.0f, runtime_.screen_height() / 2.0f});
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", now - last_reachable_);
  return Broken{"stuck", "on " + runtime_.screen_name() + " nothing could be tapped for " +
                             seconds + " s" +
                             (cover ? " (the screen's centre shows " + cover->path() + ")" : "")};
}

std::optional<Broken> Invariants::check_grants_once() {
  // The ledger is read at most every few seconds of frames, and only while nothing is
  // on its way: a change in flight may be on the ledger before its reply is back.
  if (ledger_.empty() || backend_->outstanding() > 0 || backend_->quiet_frames() < 2 ||
      frame_ - ledger_checked_frame_ < 300 || !std::filesystem::exists(ledger_))
    return std::nullopt;
  ledger_checked_frame_ = frame_;
  auto storage = backend::open_sqlite_storage(ledger_.string(), backend::SqliteDurability::normal);
  if (!storage) return std::nullopt;  // busy or half-made: read it next time
  backend::Service service(std::move(storage.value()), backend::ServiceConfig::embedded());
  auto ledger = service.history(engine::platform().device.device_id(), 1'000'000);
  if (!ledger) return std::nullopt;  // no account yet
  std::map<std::string, int> seen;
  for (const backend::LedgerEntry& e : ledger.value()) {
    if (e.source != backend::source::client) continue;
    const std::string change = std::to_string(e.delta) + " " + e.code;
    if (e.request_id.rfind("server:", 0) == 0)
      return Broken{"grant-once", "a change of " + change +
                                      " reached the backend without the game's key (reason '" +
                                      e.reason + "'): a resend would count again"};
    if (e.reason.empty())
      return Broken{"grant-once", "a change of " + change + " (key " + e.request_id +
                                      ") reached the backend without its reason"};
    if (++seen[e.request_id] > 1)
      return Broken{"grant-once", "the key " + e.request_id + " is on the ledger twice"};
  }
  for (const BackendWatch::Grant& g : backend_->grants())
    if (g.state == BackendWatch::Grant::State::accepted && !g.key.empty() && !seen.count(g.key))
      return Broken{"grant-once", "a grant of " + std::to_string(g.amount) +
                                      " CN the backend accepted (key " + g.key +
                                      ") is not on its ledger"};
  return std::nullopt;
}

}  // namespace driver
