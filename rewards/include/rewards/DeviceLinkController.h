// The profile's other devices: "Use on another device" shows a one-time code and its
// QR code; "I have a code" takes a code on the other device, shows both progresses
// and says which is kept before the device joins; the recovery code is shown once
// and can be replaced. The panel's root stays active so that a code brought by the
// page's address opens it filled in; its Dim and Box are what shows.
#pragma once

#include <memory>
#include <string>

#include "backend/result.h"
#include "backend/types.h"
#include "engine/component.h"
#include "engine/strings.h"

namespace engine {
class CanvasGroup;
class Object;
class Text;
}  // namespace engine

namespace decant {

class DeviceLinkController : public engine::Component {
 public:
  DeviceLinkController();

  // The sections of the box, one shown at a time.
  engine::Object* dim = nullptr;
  engine::Object* box = nullptr;
  engine::CanvasGroup* group = nullptr;
  engine::Object* showSection = nullptr;
  engine::Object* enterSection = nullptr;
  engine::Object* confirmSection = nullptr;
  engine::Object* recoverySection = nullptr;
  engine::Text* title = nullptr;
  engine::Text* status = nullptr;
  engine::Text* shownCode = nullptr;
  engine::Object* qrArea = nullptr;
  engine::Text* typedCode = nullptr;
  engine::Text* keptText = nullptr;
  engine::Text* leftText = nullptr;
  engine::Text* recoveryCode = nullptr;

  void fields(engine::Fields& f) override;
  void start() override;
  void on_destroy() override;

  // "Show", "Enter", "Recovery", "Replace", "Next", "Join", "Cancel", "Delete", "Back".
  void OnBtnClick(const std::string& Name);
  // One character of a code typed on the panel's keys.
  void OnKey(const std::string& key);

  // The characters a code is typed in (Crockford's base 32).
  static constexpr const char* kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  static constexpr size_t kLinkCodeLength = 10;
  static constexpr size_t kRecoveryCodeLength = 28;
  // The address another device opens to join: the web game with the code filled in.
  static std::string join_address(const std::string& code);
  // The typed characters as the panel shows them: in groups, the rest as dots.
  static std::string shown_typing(const std::string& typed);

 private:
  enum class Section { none, show, enter, confirm, recovery };
  void open(Section section);
  void close();
  void make_code(const char* kind);
  void preview();
  void join();
  void say(std::string key, engine::TextArgs args = {});
  void say_error(const backend::Error& error);
  void draw_qr(const std::string& text);
  void clear_qr();

  Section section_ = Section::none;
  std::string typed_;
  // Replies that come after the panel is gone are dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool waiting_ = false;
};

}  // namespace decant
