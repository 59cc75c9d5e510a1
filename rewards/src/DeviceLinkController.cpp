// Linking another device from the profile panel, through the account's link calls.
#include "rewards/DeviceLinkController.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/platform/qr_code.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "shared/account.h"
#include "shared/panel_motion.h"
#include "shared/pref_keys.h"

namespace decant {

namespace {

// Links a second device to the account: one device shows a code, also as a QR picture, and the
// other types it, compares both sides' progress and confirms. Button presses and keys enter
// through OnBtnClick and OnKey, while open and close move section_ between the steps. make_code,
// preview and join call the current Account and get their answers through callbacks, each of which
// tests alive_ before touching the panel. waiting_ turns away a new request while one is pending,
// and typed_ carries the code from typing through to joining.
constexpr const char* kQrModuleName = "Module";
// Modules of white around the code, as the QR standard asks of a scanner's view.
constexpr int kQuietZone = 4;
// Each dark rectangle reaches this share of a module into the next one: a module
// that falls between device pixels would otherwise leave a pale seam beside its
// neighbour, and rows striped with seams are what a phone's scanner fails to read.
constexpr float kModuleOverlap = 0.12f;

// Puts a dash before every group but the first, so none leads or trails: ten characters in groups
// of five become ABCDE-FGHJK.
std::string grouped(const std::string& code, size_t group) {
  std::string out;
  for (size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && i % group == 0) out.push_back('-');
    out.push_back(code[i]);
  }
  return out;
}

// The code's characters alone, upper case, as the keys and the address carry them.
std::string bare(std::string_view code) {
  std::string out;
  // The unsigned type matters: isalnum and toupper are undefined for negative values, which a
  // plain char can hold for bytes outside ASCII. As an example, "ab-12" becomes "AB12".
  for (unsigned char c : code)
    if (std::isalnum(c)) out.push_back(char(std::toupper(c)));
  return out;
}

}  // namespace

DeviceLinkController::DeviceLinkController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
  register_operation("OnKey", [this](const std::string& key) { OnKey(key); });
}

void DeviceLinkController::fields(engine::Fields& f) {
  f("dim", dim);
  f("box", box);
  f("group", group);
  f("showSection", showSection);
  f("enterSection", enterSection);
  f("confirmSection", confirmSection);
  f("recoverySection", recoverySection);
  f("title", title);
  f("status", status);
  f("shownCode", shownCode);
  f("qrArea", qrArea);
  f("typedCode", typedCode);
  f("keptText", keptText);
  f("leftText", leftText);
  f("recoveryCode", recoveryCode);
}

void DeviceLinkController::start() {
  // Begins hidden whatever the scene shows, and with no code left over from before.
  close();
  // The web game opened from another device's QR code: the code is waiting.
  auto& prefs = engine::platform().prefs;
  const std::string brought = bare(prefs.get_string(keys::linkCodeFromAddress, ""));
  if (brought.empty()) return;
  // Removed before use, so that the next start does not open the panel again with the same code.
  prefs.delete_key(keys::linkCodeFromAddress);
  open(Section::enter);
  // Cut to the longest length preview accepts. The code is only filled in; the player still has to
  // press Next.
  typed_ = brought.substr(0, kRecoveryCodeLength);
  if (typedCode) typedCode->text = shown_typing(typed_);
}

void DeviceLinkController::on_destroy() {
  // Callbacks hold only weak pointers to alive_, so dropping it here makes a late answer return
  // before it reaches the destroyed panel.
  alive_.reset();
}

// Prefers the web game's address and falls back on the backend's; with neither set the result is
// empty, which make_code uses as its test for being offline. Trailing slashes go first, then a
// base ending in game.html gets "?link=" and any other gets "/?link=". The dashes of a displayed
// code are stripped.
std::string DeviceLinkController::join_address(const std::string& code) {
  const engine::Settings& settings = engine::platform().settings;
  std::string base = settings.web_game_url.empty() ? settings.backend_url : settings.web_game_url;
  if (base.empty()) return {};
  while (!base.empty() && base.back() == '/') base.pop_back();
  const bool page = base.size() > 5 && base.compare(base.size() - 5, 5, ".html") == 0;
  return base + (page ? "?link=" : "/?link=") + bare(code);
}

std::string DeviceLinkController::shown_typing(const std::string& typed) {
  // A link code fills two groups of five; past that it is a recovery code, in fours.
  if (typed.size() > kLinkCodeLength) return grouped(typed, 4);
  // Dots mark the places still to fill: ABC shows as ABC..-..... for a link code of ten. The
  // eleventh character switches the display to groups of four without dots.
  std::string padded = typed;
  padded.resize(kLinkCodeLength, '.');
  return grouped(padded, 5);
}

void DeviceLinkController::open(Section section) {
  section_ = section;
  // Read before dim is activated, so the pop-in plays only when the panel opens and not on a move
  // between sections.
  const bool was_closed = dim && !dim->active_self();
  if (dim) dim->set_active(true);
  if (box) box->set_active(true);
  if (was_closed) motion::pop_in(group, box);
  if (showSection) showSection->set_active(section == Section::show);
  if (enterSection) enterSection->set_active(section == Section::enter);
  if (confirmSection) confirmSection->set_active(section == Section::confirm);
  if (recoverySection) recoverySection->set_active(section == Section::recovery);
  const char* heading = section == Section::show       ? "link.title_show"
                        : section == Section::recovery ? "link.title_recovery"
                                                       : "link.title_enter";
  engine::set_text_key(title, heading);
  // Blanks the status line, so a caller with a message for the new section must set it after open.
  say("");
}

void DeviceLinkController::close() {
  // With no section current, a code or preview that arrives after closing is not shown.
  section_ = Section::none;
  waiting_ = false;
  typed_.clear();
  clear_qr();
  if (dim) dim->set_active(false);
  if (box) box->set_active(false);
  // A code is shown once: nothing of it stays behind on the panel.
  if (shownCode) shownCode->text.clear();
  if (recoveryCode) recoveryCode->text.clear();
}

void DeviceLinkController::OnBtnClick(const std::string& Name) {
  motion::click_sound();
  // Cancel has two meanings: on the confirm section it steps back to typing with the code kept,
  // handled in the last branch, and elsewhere it closes the panel.
  if (Name == "Back" || (Name == "Cancel" && section_ != Section::confirm)) {
    close();
  } else if (Name == "Show") {
    // The section has to be open before the request, because the answer is shown only if section_
    // is still show.
    open(Section::show);
    make_code("link");
  } else if (Name == "Recovery") {
    // Opening this section only asks the player; a recovery code is requested by the separate
    // Replace button.
    open(Section::recovery);
    engine::set_text_key(status, "link.recovery_ask");
  } else if (Name == "Replace") {
    make_code("recovery");
  } else if (Name == "Enter") {
    open(Section::enter);
    typed_.clear();
    if (typedCode) typedCode->text = shown_typing(typed_);
  } else if (Name == "Delete") {
    if (!typed_.empty()) typed_.pop_back();
    if (typedCode) typedCode->text = shown_typing(typed_);
  } else if (Name == "Next") {
    preview();
  } else if (Name == "Join") {
    join();
  } else if (Name == "Cancel") {
    open(Section::enter);
    if (typedCode) typedCode->text = shown_typing(typed_);
  }
}

void DeviceLinkController::OnKey(const std::string& key) {
  motion::click_sound();
  // Accepts single characters, only while typing and only up to the recovery length, the longer of
  // the two code lengths.
  if (section_ != Section::enter || key.size() != 1 || typed_.size() >= kRecoveryCodeLength)
    return;
  // A character outside the alphabet is dropped without a message.
  if (std::string_view(kAlphabet).find(key[0]) == std::string_view::npos) return;
  typed_ += key;
  if (typedCode) typedCode->text = shown_typing(typed_);
  say("");
}

// An empty key clears both the stored key and the visible text, so nothing of the previous message
// remains set.
void DeviceLinkController::say(std::string key, engine::TextArgs args) {
  if (!status) return;
  if (key.empty()) {
    status->key.clear();
    status->text.clear();
    return;
  }
  status->set_key(std::move(key), std::move(args));
}

void DeviceLinkController::say_error(const backend::Error& error) {
  namespace errc = backend::errc;
  motion::error_sound();
  if (error.code == errc::invalid_code || error.code == errc::invalid_argument ||
      error.code == errc::invalid_request) {
    say("link.error_code");
  } else if (error.code == errc::rate_limited) {
    // Rounds up to whole minutes and never below 1: 61,000 ms gives 120,999 / 60,000 = 2, and 0 ms
    // gives 1 rather than a wait of 0 minutes.
    const long long minutes = std::max<long long>(1, (error.retry_after_ms + 59'999) / 60'000);
    say("link.error_wait", {{"n", engine::arg(minutes)}});
  } else if (error.code == errc::device_linked_elsewhere) {
    say("link.error_elsewhere");
  } else if (error.code == progress_unsent) {
    say("link.error_unsent");
  } else {
    // Every other error code ends up here as an offline message; the log line below keeps the
    // actual code and text.
    say("link.error_offline");
  }
  engine::log::warning("device link: " + error.message + " (" + error.code + ")");
}

void DeviceLinkController::make_code(const char* kind) {
  Account* account = Account::current;
  if (!account || waiting_) return;
  const bool link = std::string_view(kind) == backend::code_kind::link;
  // The X is a throwaway code: only whether an address can be built matters. Recovery codes skip
  // this test, as they need no address.
  if (link && join_address("X").empty()) {
    // The game keeps its account on this device alone: no other device can reach it.
    say("link.offline_only");
    return;
  }
  waiting_ = true;
  say("link.wait");
  std::weak_ptr<int> alive = alive_;
  account->MakeCode(kind, [this, alive, link](const backend::Result<std::string>& code) {
    if (alive.expired()) return;
    // Cleared before any of the returns below, so that neither an error nor a change of section
    // leaves the panel refusing requests.
    waiting_ = false;
    if (!code) return say_error(code.error());
    if (link) {
      // The player has moved on, so the code is not written into a hidden section.
      if (section_ != Section::show) return;
      if (shownCode) shownCode->text = code.value();
      // The picture holds the whole address, so scanning it can open the game with the code, while
      // the text beside it is the code to type.
      draw_qr(join_address(code.value()));
      say("link.show_note");
    } else {
      if (section_ != Section::recovery) return;
      // Seven groups of four, on two lines so it stays large enough to copy.
      std::string text = code.value();
      // Four groups and three dashes fill positions 0 to 18, so 19 is the fourth dash; replacing
      // it puts four groups on the first line and three on the second.
      if (text.size() > 20) text[19] = '\n';
      if (recoveryCode) recoveryCode->text = text;
      say("link.recovery_note");
    }
  });
}

void DeviceLinkController::preview() {
  Account* account = Account::current;
  if (!account || waiting_) return;
  // Only the two complete lengths are sent; anything between or short of them is refused here
  // without a request.
  if (typed_.size() != kLinkCodeLength && typed_.size() != kRecoveryCodeLength) {
    motion::error_sound();
    say("link.error_length");
    return;
  }
  waiting_ = true;
  say("link.wait");
  std::weak_ptr<int> alive = alive_;
  account->PreviewLink(typed_, [this, alive](const backend::Result<backend::LinkPreview>& p) {
    if (alive.expired()) return;
    waiting_ = false;
    // Tested before the error, so a player who has left the typing section hears nothing about a
    // failed lookup.
    if (section_ != Section::enter) return;
    if (!p) return say_error(p.error());
    if (p.value().same_account) return say("link.same");
    // typed_ is left as it is, because join sends the same code again.
    open(Section::confirm);
    engine::set_text_key(keptText, "link.confirm_kept",
                         {{"level", engine::arg(p.value().account_level)},
                          {"coins", engine::arg(p.value().account_coins)}});
    engine::set_text_key(leftText, "link.confirm_left",
                         {{"level", engine::arg(p.value().device_level)},
                          {"coins", engine::arg(p.value().device_coins)}});
  });
}

void DeviceLinkController::join() {
  Account* account = Account::current;
  // Requiring the confirm section means a code is redeemed only after its preview has been shown.
  if (!account || waiting_ || section_ != Section::confirm) return;
  waiting_ = true;
  say("link.wait");
  std::weak_ptr<int> alive = alive_;
  account->RedeemLink(typed_, [this, alive](const backend::Status& joined) {
    if (alive.expired()) return;
    waiting_ = false;
    // On failure the code and the confirm section stay, so the player can press Join again.
    if (!joined) return say_error(joined.error());
    typed_.clear();
    // Only this section is hidden; the box stays open so that the success message can be read.
    if (confirmSection) confirmSection->set_active(false);
    say("link.joined");
  });
}

void DeviceLinkController::clear_qr() {
  if (!qrArea) return;
  const auto children = qrArea->children();  // a copy: destroying changes the list
  // Only children with the module name are removed, so anything else placed under qrArea survives
  // a redraw.
  for (const auto& child : children)
    if (child->name() == kQrModuleName) {
      child->set_active(false);
      child->destroy();
    }
  qrArea->set_active(false);
}

void DeviceLinkController::draw_qr(const std::string& text) {
  clear_qr();
  if (!qrArea || text.empty()) return;
  const std::optional<engine::QrCode> qr = engine::encode_qr(text);
  if (!qr) return;  // the code to type is there; a build without an encoder shows no picture
  qrArea->set_active(true);
  const engine::Vec2 area = qrArea->rect_size();
  // The shorter side is shared among the code and its margin on both sides: 330 units and a
  // 25-module code give 330 / 33 = 10 per module, and origin is then -125, which centres the code.
  const float module = std::min(area.x, area.y) / float(qr->size + 2 * kQuietZone);
  const float origin = -module * float(qr->size) / 2;
  // One dark rectangle per run of dark modules in a row: a fifth of the objects
  // one per module would take.
  for (int y = 0; y < qr->size; ++y) {
    // The loop header does not advance x: a light module moves it by one, a dark run by its full
    // length.
    for (int x = 0; x < qr->size;) {
      if (!qr->at(x, y)) {
        ++x;
        continue;
      }
      int run = 1;
      while (x + run < qr->size && qr->at(x + run, y)) ++run;
      engine::Object* cell = runtime().create_object(kQrModuleName, qrArea);
      cell->rect().enabled = true;
      cell->set_size({module * (float(run) + kModuleOverlap), module * (1 + kModuleOverlap)});
      // Cells are placed by their centres. With module 10 and origin -125, a run of 7 starting at
      // x = 0 in row 0 sits at (-90, 120); y is negated so that row 0 lands at the top.
      cell->set_anchored_position({origin + module * (float(x) + float(run) / 2),
                                   -(origin + module * (float(y) + 0.5f))});
      auto* image = cell->add_component<engine::Image>();
      image->color = engine::Color::black();
      // The picture must not take touches meant for what lies around or beneath it.
      image->raycast_target = false;
      x += run;
    }
  }
}

}  // namespace decant
