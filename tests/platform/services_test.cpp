// The smaller device services: time text, clocks, device identity, addresses, audio
// double and the current-platform holder.
#include <unistd.h>

#include <gtest/gtest.h>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/log.h"
#include "engine/platform/platform.h"

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(TimeText, ParsesTheFormsTheGameExchanges) {
  struct Case {
    const char* text;
    const char* utc;  // nullptr: must not parse
  };
  // A time without a zone is read as UTC and missing parts become zero. Digits past the
  // milliseconds are cut, so .1234567 becomes .123. An offset is taken away to reach UTC:
  // 10:20:30+02:00 is 08:20:30, and 01:00:00-0130 is 02:30:00. The refused dates include 29
  // February in 2023, which was not a leap year.
  const Case cases[] = {
      {"2024-03-05T10:20:30.123Z", "2024-03-05T10:20:30.123Z"},
      {"2024-03-05T10:20:30Z", "2024-03-05T10:20:30.000Z"},
      {"2024-03-05 10:20", "2024-03-05T10:20:00.000Z"},
      {"2024-03-05", "2024-03-05T00:00:00.000Z"},
      {"2024-03-05T10:20:30.1234567", "2024-03-05T10:20:30.123Z"},
      {"2024-03-05T10:20:30+02:00", "2024-03-05T08:20:30.000Z"},
      {"2024-03-05T01:00:00-0130", "2024-03-05T02:30:00.000Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
      {"2023-02-29", nullptr},
      {"2024-13-01", nullptr},
      {"2024-03-05T25:00", nullptr},
      {"2024-03-05T10:20Zjunk", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto parsed = engine::parse_date_time(c.text);
    if (!c.utc) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(engine::format_iso8601(*parsed), c.utc) << c.text;
  }
  EXPECT_EQ(engine::format_date(*engine::parse_date_time("1999-12-31T23:59:59Z")), "1999-12-31");
}

TEST(FakeClock, SetsAndMovesBothClocks) {
  engine::FakeClock clock;
  ASSERT_TRUE(clock.set_text("2024-06-01T12:00:00Z"));
  // A refused text must leave the clock where it was: the next check still counts from 12:00:00,
  // and 90.5 seconds later it is 12:01:30.500.
  EXPECT_FALSE(clock.set_text("not a time"));
  clock.advance_seconds(90.5);
  EXPECT_EQ(engine::format_iso8601(clock.utc_now()), "2024-06-01T12:01:30.500Z");
  // The offset is in minutes and affects local time alone: 120 moves 12:01:30.500 to 14:01:30.500.
  clock.set_local_offset_minutes(120);
  EXPECT_EQ(engine::format_iso8601(clock.local_now()), "2024-06-01T14:01:30.500Z");
  // A negative step turns the clock back, here by one hour.
  clock.advance_seconds(-3600);
  EXPECT_EQ(engine::format_iso8601(clock.utc_now()), "2024-06-01T11:01:30.500Z");
}

TEST(SystemClock, LocalAndUtcAreWithinADayOfEachOther) {
  engine::SystemClock clock;
  auto gap = clock.local_now() - clock.utc_now();
  // Time zones reach 14 hours ahead of UTC. The cast to hours drops the fraction, so the moment
  // that passes between the two clock readings cannot push a 14-hour gap over the limit.
  EXPECT_LE(abs(duration_cast<hours>(gap).count()), 14);
}

namespace {

// A file that cannot be opened gives an empty text, so the comparisons below fail rather than
// crash.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> set_aside(const fs::path& dir) {
  std::vector<fs::path> found;
  for (auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("device-id.corrupt-"))
      found.push_back(entry.path());
  return found;
}

}  // namespace

TEST(StoredDeviceIdentity, SameIdentifierOnEveryRun) {
  char pattern[] = "/tmp/decant-id-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  // Every unnamed StoredDeviceIdentity lasts for one statement and plays the part of one run of
  // the game. Nothing but the directory carries the identifier from one to the next.
  std::string first = engine::StoredDeviceIdentity(dir, "app").device_id();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(engine::StoredDeviceIdentity(dir, "app").device_id(), first);
  EXPECT_EQ(engine::StoredDeviceIdentity(dir, "app").application_id(), "app");
  // Two fresh identifiers of 32 hexadecimal digits, 128 bits, practically never coincide.
  EXPECT_NE(engine::make_random_device_id(), engine::make_random_device_id());
  fs::remove_all(dir);
}

TEST(StoredDeviceIdentity, ReadsPastWhatEditorsAndCopiesAdd) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* text;
    bool readable;
  };
  // Whitespace around the digits, a leading byte-order mark and capitals are forgiven, and all the
  // readable forms give the same lowercase identifier. Anything inside or beyond the 32 digits is
  // refused, hyphens included. The mark is written in octal because such an escape ends after
  // three digits; a hexadecimal one would swallow the digits that follow.
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef", true},
      {"0123456789abcdef0123456789abcdef\n", true},
      {"  0123456789ABCDEF0123456789abcdef \r\n", true},
      {"\t0123456789ABCDEF0123456789ABCDEF\n\n", true},
      {"\357\273\2770123456789abcdef0123456789abcdef\r\n", true},  // byte-order mark
      {"", false},
      {"damaged", false},
      {"0123456789abcdef0123456789abcde", false},    // one short
      {"0123456789abcdef0123456789abcdef0", false},  // one long
      {"0123456789abcdef 0123456789abcdef", false},  // space inside
      {"0123456789abcdeg0123456789abcdef", false},   // not hex
      {"01234567-89ab-cdef-0123-456789abcdef", false},
  };
  for (const Case& c : cases) {
    auto parsed = engine::parse_device_id(c.text);
    EXPECT_EQ(parsed.has_value(), c.readable) << c.text;
    if (parsed) {
      EXPECT_EQ(*parsed, id) << c.text;
    }
  }
}

// The account is keyed by the identifier the game made, so a file someone has opened,
// copied or upper-cased must still log in to that account, and the file stays as it is.
TEST(StoredDeviceIdentity, UntidyFileStillNamesTheSameAccountAndIsLeftAlone) {
  char pattern[] = "/tmp/decant-id-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  const std::string account = engine::StoredDeviceIdentity(dir, "app").device_id();
  std::string upper = account;
  // toupper is defined only for values of unsigned char and EOF, hence the inner cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string untidy = "  " + upper + " \r\n";
  std::ofstream(dir / "device-id", std::ios::binary) << untidy;
  engine::log::clear_recent();

  // Asked twice, so that a first run which quietly rewrote the file would be noticed by the second
  // or by the byte comparison below.
  EXPECT_EQ(engine::StoredDeviceIdentity(dir, "app").device_id(), account);
  EXPECT_EQ(engine::StoredDeviceIdentity(dir, "app").device_id(), account);
  EXPECT_EQ(file_text(dir / "device-id"), untidy);
  EXPECT_TRUE(set_aside(dir).empty());
  // Reading an untidy but valid file is an ordinary event and must not log anything.
  EXPECT_TRUE(engine::log::take_recent().empty());
  fs::remove_all(dir);
}

TEST(StoredDeviceIdentity, UnreadableFileIsMovedAsideOnceNeverOverwritten) {
  char pattern[] = "/tmp/decant-id-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  std::ofstream(dir / "device-id", std::ios::binary) << "0123456789abcdef-damaged\n";
  engine::log::clear_recent();

  const std::string made = engine::StoredDeviceIdentity(dir, "app").device_id();
  // The replacement must itself be readable by the parser, or the next run would set it aside in
  // turn.
  EXPECT_TRUE(engine::parse_device_id(made));
  auto aside = set_aside(dir);
  ASSERT_EQ(aside.size(), 1u);
  // The copy keeps the original bytes, so the old identifier can still be looked at by hand.
  EXPECT_EQ(file_text(aside[0]), "0123456789abcdef-damaged\n");
  auto lines = engine::log::take_recent();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, engine::log::Level::error);
  // The message names the copy, which tells whoever reads the log where the old file went.
  EXPECT_NE(lines[0].message.find(aside[0].filename().string()), std::string::npos)
      << lines[0].message;

  // The new identifier is kept: the next run is the same player and says nothing.
  EXPECT_EQ(engine::StoredDeviceIdentity(dir, "app").device_id(), made);
  EXPECT_TRUE(engine::log::take_recent().empty());

  // A second damage keeps both earlier files.
  std::ofstream(dir / "device-id", std::ios::binary) << "";
  // An empty file counts as damaged, so this run makes another new identifier.
  const std::string second = engine::StoredDeviceIdentity(dir, "app").device_id();
  EXPECT_NE(second, made);
  // The two copies are made within moments of each other and still need different names, or the
  // second would replace the first.
  EXPECT_EQ(set_aside(dir).size(), 2u);
  fs::remove_all(dir);
}

TEST(StoredDeviceIdentity, FileThatCannotBeMovedAsideIsLeftAndThisRunIsANewPlayer) {
  // The permissions set below do not hold root back, so the move would succeed and the test would
  // have nothing to show.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
  char pattern[] = "/tmp/decant-id-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  std::ofstream(dir / "device-id", std::ios::binary) << "damaged";
  // Without write permission on the directory the file can still be found and read, but it cannot
  // be renamed and no new one can be created beside it.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  engine::log::clear_recent();
  const std::string made = engine::StoredDeviceIdentity(dir, "app").device_id();
  // Write permission has to come back before remove_all() can delete the contents.
  fs::permissions(dir, fs::perms::owner_all);
  // The run still gets an identifier of full length although it could not be stored.
  EXPECT_EQ(made.size(), 32u);
  EXPECT_EQ(file_text(dir / "device-id"), "damaged");
  EXPECT_EQ(engine::log::take_recent().size(), 1u);
  fs::remove_all(dir);
}

TEST(UrlOpener, OnlyWebAndMailAddressesAndPagesReachTheSystem) {
  // The scheme is matched without regard to case. The refused list covers an address with no host,
  // text that looks like a command option, a plain path, spaces and line breaks, a path that
  // climbs with "..", and a file address that names a host.
  for (const char* ok :
       {"https://example.com/privacy", "http://a.b/c?id=com.decant.game", "mailto:help@example.com",
        "HTTPS://EXAMPLE.COM", "file:///usr/share/decant/pages/privacy.html"})
    EXPECT_TRUE(engine::is_openable_address(ok)) << ok;
  for (const char* bad :
       {"", "https://", "--help", "file:///etc/passwd", "javascript:x", "/usr/bin/xterm",
        "https://a.b/ c", "https://a.b/\nrm", "file:///usr/share/../../etc/x.html",
        "file:///a b.html", "file://host/share/page.html"})
    EXPECT_FALSE(engine::is_openable_address(bad)) << bad;
  engine::RecordingUrlOpener recorder;
  EXPECT_FALSE(recorder.open_url(""));  // recorded all the same: tests see what was asked
  EXPECT_EQ(recorder.opened.size(), 1u);
}

TEST(RecordingAudio, KeepsClipMuteAndOneShotsPerSource) {
  engine::RecordingAudio audio;
  auto sound = audio.create_source("SoundSource");
  sound->set_clip("waterdrop");
  sound->play();
  EXPECT_TRUE(sound->is_playing());
  sound->play_one_shot("confetti");
  EXPECT_EQ(sound->clip(), "waterdrop");  // a one-shot does not replace the clip
  // Playing depends on having a clip: after this the source reports that it has stopped, though
  // stop was never called.
  sound->set_clip("");                    // clearing the clip stops the pour sound
  EXPECT_FALSE(sound->is_playing());
  sound->set_mute(true);
  sound->play_one_shot("error");
  // Sources are looked up by the name they were created with; an unknown name gives null.
  auto* recorded = audio.source("SoundSource");
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->one_shots(), (std::vector<std::string>{"confetti", "error"}));
  // The "error" sound came after muting, so it is recorded as asked for but not as heard.
  EXPECT_EQ(recorded->audible_one_shots(), (std::vector<std::string>{"confetti"}));
  EXPECT_EQ(audio.source("missing"), nullptr);
}

TEST(Platform, DoublesUntilASetIsInstalledAndScopesRestore) {
  auto& defaults = engine::default_platform_doubles();
  // Addresses are compared, not values, to prove that the very same object is in use.
  EXPECT_EQ(&engine::platform().clock, &defaults.clock);
  {
    // Declared before the scope object and therefore destroyed after it: the earlier platform is
    // back in place before these doubles disappear.
    engine::PlatformDoubles mine;
    engine::ScopedPlatform use(mine.view());
    engine::platform().vibration.vibrate();
    engine::platform().prefs.set_int("k", 1);
    EXPECT_EQ(mine.vibration.count, 1);
    EXPECT_EQ(mine.prefs.get_int("k"), 1);
    EXPECT_EQ(&engine::platform().settings, &mine.settings);
  }
  EXPECT_EQ(&engine::platform().prefs, &defaults.prefs);
  // The write went to the installed set alone and did not leak into the defaults.
  EXPECT_FALSE(defaults.prefs.has_key("k"));
}
