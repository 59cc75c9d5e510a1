// The service core's ways into an account: link codes for another device, the
// recovery code, and the devices linked to an account. Codes are secrets: made
// from the kernel's CSPRNG, shown once, kept only as their SHA-256 (looked up
// by it, so no comparison of the code itself can leak it by its time), never
// logged, and every attempt to use one is rate-limited per address and account.
#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <optional>

#include "backend/service.h"
#include "backend/tickets.h"

namespace backend {

namespace {

// Crockford's base 32: no I, L, O or U, so a code read aloud or typed from a
// screen has no look-alike letters; each character carries 5 bits.
constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t link_code_chars = 10;      // 50 bits, short enough to type
constexpr size_t recovery_code_chars = 28;  // 140 bits

std::optional<std::string> random_code(size_t chars) {
  std::string bytes(chars, '\0');
  size_t filled = 0;
  while (filled < chars) {
    const ssize_t got = getrandom(bytes.data() + filled, chars - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += size_t(got);
  }
  // 256 is a multiple of 32, so every character is equally likely.
  std::string code;
  for (char byte : bytes) code.push_back(alphabet[static_cast<unsigned char>(byte) & 31]);
  return code;
}

std::string grouped(const std::string& code, size_t group) {
  std::string out;
  for (size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && i % group == 0) out.push_back('-');
    out.push_back(code[i]);
  }
  return out;
}

// The code as typed: any letter case, dashes and spaces anywhere, and the
// look-alikes O, I and L read as 0, 1 and 1.
std::optional<std::string> normalized(std::string_view typed) {
  std::string out;
  for (unsigned char c : typed) {
    if (c == '-' || c == ' ') continue;
    char upper = char(std::toupper(c));
    if (upper == 'O') upper = '0';
    if (upper == 'I' || upper == 'L') upper = '1';
    if (std::string_view(alphabet).find(upper) == std::string_view::npos) return std::nullopt;
    out.push_back(upper);
    if (out.size() > recovery_code_chars) return std::nullopt;
  }
  if (out.size() != link_code_chars && out.size() != recovery_code_chars) return std::nullopt;
  return out;
}

std::string code_hash(const std::string& code) {
  return ticket_hash("code:" + code);
}

}  // namespace

Result<int64_t> Service::player_of_device(std::string_view ticket, std::string_view custom_id) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  if (custom_id.empty() || custom_id.size() > config_.limits.custom_id_bytes)
    return make_error(errc::invalid_argument, "customId must name the device logged in");
  auto device = storage_->find_player(custom_id);
  if (!device) return device.error();
  if (!device.value() || device.value()->id != player.value())
    return make_error(errc::invalid_argument, "customId is not the device logged in");
  return player.value();
}

Status Service::limit_code_attempt(int64_t player_id, const ClientOrigin& origin) {
  if (Status s = limit_link_call(player_id, origin); !s) return s;
  if (!origin.address.empty())
    if (Status s = limit("code address " + origin.address, config_.rates.code_attempts_per_address);
        !s)
      return s;
  return limit("code player " + std::to_string(player_id), config_.rates.code_attempts_per_player);
}

Result<CodeRecord> Service::usable_code(std::string_view typed, std::string_view custom_id) {
  const auto code = normalized(typed);
  if (!code) return make_error(errc::invalid_code, "the code is unknown, used or expired");
  auto found = storage_->find_code(code_hash(*code), clock_());
  if (!found) return found.error();
  if (!found.value() || (!found.value()->used_by.empty() && found.value()->used_by != custom_id))
    return make_error(errc::invalid_code, "the code is unknown, used or expired");
  return *found.value();
}

Result<std::string> Service::make_code(std::string_view ticket, std::string_view kind) {
  return make_code(ticket, kind, ClientOrigin{});
}

Result<std::string> Service::make_code(std::string_view ticket, std::string_view kind,
                                       const ClientOrigin& origin) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  if (Status s = limit_link_call(player.value(), origin); !s) return s.error();
  if (Status s = limit("codes made " + std::to_string(player.value()),
                       config_.rates.codes_made_per_player);
      !s)
    return s.error();
  const bool link = kind == code_kind::link;
  if (!link && kind != code_kind::recovery)
    return make_error(errc::invalid_argument, "a code is of the kind link or recovery");
  auto code = random_code(link ? link_code_chars : recovery_code_chars);
  if (!code) return make_error(errc::internal, "no randomness for a code");
  const int64_t now = clock_();
  Status stored = storage_->put_code(player.value(), kind, code_hash(*code),
                                     link ? now + link_code_lifetime_ms : 0, now,
                                     origin.address.empty() ? "in-process" : origin.address);
  if (!stored) return stored.error();
  return grouped(*code, link ? 5 : 4);
}

Result<LinkPreview> Service::preview_link(std::string_view ticket, std::string_view custom_id,
                                          std::string_view code) {
  return preview_link(ticket, custom_id, code, ClientOrigin{});
}

Result<LinkPreview> Service::preview_link(std::string_view ticket, std::string_view custom_id,
                                          std::string_view code, const ClientOrigin& origin) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  if (Status s = limit_code_attempt(player.value(), origin); !s) return s.error();
  auto device = player_of_device(ticket, custom_id);
  if (!device) return device.error();
  auto found = usable_code(code, custom_id);
  if (!found) return found.error();
  auto theirs = storage_->balances(found.value().player_id);
  if (!theirs) return theirs.error();
  auto mine = storage_->balances(device.value());
  if (!mine) return mine.error();
  auto of = [](const Balances& b, const char* code) {
    auto it = b.find(code);
    return it == b.end() ? 0 : it->second;
  };
  LinkPreview preview;
  preview.account_level = of(theirs.value(), "LV");
  preview.account_coins = of(theirs.value(), "CN");
  preview.device_level = of(mine.value(), "LV");
  preview.device_coins = of(mine.value(), "CN");
  preview.same_account = found.value().player_id == device.value();
  return preview;
}

Result<Login> Service::redeem_link(std::string_view ticket, std::string_view custom_id,
                                   std::string_view code) {
  return redeem_link(ticket, custom_id, code, ClientOrigin{});
}

Result<Login> Service::redeem_link(std::string_view ticket, std::string_view custom_id,
                                   std::string_view code, const ClientOrigin& origin) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  if (Status s = limit_code_attempt(player.value(), origin); !s) return s.error();
  auto device = player_of_device(ticket, custom_id);
  // A redeem whose reply was lost comes again with the ticket of the account
  // the device left: it is answered again, with a login to the one it joined.
  if (!device && device.error().code == errc::invalid_argument) {
    auto found = usable_code(code, custom_id);
    auto now_in = storage_->find_player(custom_id);
    if (found && now_in && now_in.value() && now_in.value()->id == found.value().player_id)
      return login(custom_id, false, origin);
  }
  if (!device) return device.error();
  const auto typed = normalized(code);
  if (!typed) return make_error(errc::invalid_code, "the code is unknown, used or expired");
  auto joined = storage_->redeem_code(code_hash(*typed), custom_id, clock_(),
                                      origin.address.empty() ? "in-process" : origin.address);
  if (!joined) return joined.error();
  // The device's tickets still open the account it left; it carries on with
  // a login to the one it joined.
  return login(custom_id, false, origin);
}

Result<std::vector<AccountLink>> Service::links(std::string_view ticket) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  return storage_->links(player.value());
}

Status Service::unlink(std::string_view ticket, std::string_view custom_id) {
  return unlink(ticket, custom_id, ClientOrigin{});
}

Status Service::unlink(std::string_view ticket, std::string_view custom_id,
                       const ClientOrigin& origin) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  if (Status s = limit_link_call(player.value(), origin); !s) return s;
  return storage_->unlink_device(player.value(), custom_id, clock_(),
                                 origin.address.empty() ? "in-process" : origin.address);
}

Result<std::vector<AccountLink>> Service::player_links(std::string_view custom_id) {
  auto found = find(custom_id);
  if (!found) return found.error();
  return storage_->links(found.value().id);
}

Result<std::vector<AccountEvent>> Service::player_account_events(std::string_view custom_id) {
  auto found = find(custom_id);
  if (!found) return found.error();
  return storage_->account_events(found.value().id);
}

Status Service::operator_unlink(std::string_view custom_id) {
  auto found = find(custom_id);
  if (!found) return found.error();
  return storage_->unlink_device(found.value().id, custom_id, clock_(), "command line");
}

}  // namespace backend
