// The board session: pours begin, land and commit on plain values, undo puts back
// what the last landed pour moved, and the whole session saves to JSON.
//
// Saved form (one object):
//   {"format": "decant-board 1",
//    "colors": [[r, g, b, a], ...],         ColorId -> colour, floats written exactly
//    "filling": 4, "extra_tubes": 1, "next_pour": 9,
//    "bottles": [{"layers": [0, 1, 1], "count": 2, "filled": false, "pouring": 7}, ...],
//    "first_board": [{"layers": [0, 1, 1, 0], "filled": false}, ...],
//    "pours": [{"id": 7, "source": 0, "target": 3, "layers": 1, "color": 1,
//               "landed": false}, ...],
//    "undo": [{"source": 2, "target": 0, "layers": 2, "color": 1}, ...],
//    "undo_stopped_by_fill": false}
// A bottle's "layers" are its stack with the layers on their way in; "count" of them
// are committed.
#include "puzzle/board_session.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace puzzle {
namespace {

using Json = nlohmann::json;
// Keeps each bottle's committed layers apart from the layers reserved for it, so new pours are
// judged against the board as it will be once earlier ones land. A pour goes through begin_pour,
// land_pour and commit_pour in that order: slots are reserved in the target, the layers change
// hands, and the source is released. Landing also feeds the undo record, which a completed bottle
// wipes. Loading builds a separate session and hands it over once check_consistent finds no
// contradiction.
constexpr std::string_view kFormat = "decant-board 1";

// Looks at committed layers, so a bottle whose fourth layer is still on its way is not complete
// yet.
bool complete_layers(const SessionBottle& bottle) {
  if (bottle.count != kBottleCapacity) return false;
  for (int i = 1; i < kBottleCapacity; ++i)
    if (bottle.layers[i] != bottle.layers[0]) return false;
  return true;
}

SessionBottle session_bottle_of(const BottleState& state) {
  SessionBottle bottle;
  // Clamping comes before the copy, so a count outside 0 to 4 cannot run the loop past the four
  // slots.
  bottle.count = std::clamp(state.count, 0, kBottleCapacity);
  for (int i = 0; i < bottle.count; ++i) bottle.layers[i] = state.layers[i];
  bottle.filled = state.filled;
  return bottle;
}

}  // namespace

BoardSession::BoardSession(const Board& board, std::vector<Rgba> colors, int filling)
    : colors_(std::move(colors)), filling_(filling) {
  for (const BottleState& state : board) bottles_.push_back(session_bottle_of(state));
  // This snapshot is what reset() restores, and check_consistent compares the board's colour
  // counts with it.
  first_board_ = bottles_;
}

BoardSession BoardSession::from_level(const leveldata& level) {
  // Collects colours in order of first appearance, the numbering board_of uses, so a ColorId is an
  // index into this list. Bottles [red, blue] and [blue, green] give red 0, blue 1, green 2. The
  // comparison is exact, so colours that differ by rounding get separate entries.
  std::vector<Rgba> colors;
  for (const TotalBottles& bottle : level.TotalNumberofBottles)
    for (const Rgba& color : bottle.ColorsInBottle)
      if (std::find(colors.begin(), colors.end(), color) == colors.end()) colors.push_back(color);
  return BoardSession(board_of(level), std::move(colors), level.FillingBottles);
}

int BoardSession::top_run_of(int index) const {
  const SessionBottle& b = bottle(index);
  const int n = b.stack();
  if (n == 0) return 0;
  // Counts down from the top, reserved layers included. For layers 0, 1, 1 the second layer
  // matches the top and the first does not, giving 2; the run < n test stops before the index
  // falls below 0.
  int run = 1;
  while (run < n && b.layers[n - 1 - run] == b.layers[n - 1]) ++run;
  return run;
}

std::optional<ColorId> BoardSession::top_color(int index) const {
  if (!valid_index(index) || bottle(index).stack() == 0) return std::nullopt;
  const SessionBottle& b = bottle(index);
  return b.layers[b.stack() - 1];
}

// Tests run in a fixed order and the first that fails names the refusal. Both bottles are judged
// by stack(), so layers still in the air count as present.
PourRefusal BoardSession::check_pour(int source, int target) const {
  if (!valid_index(source) || !valid_index(target)) return PourRefusal::kNoSuchBottle;
  if (source == target) return PourRefusal::kSameBottle;
  const SessionBottle& s = bottle(source);
  const SessionBottle& t = bottle(target);
  if (s.filled) return PourRefusal::kSourceFilled;
  // A bottle has room for one pour id, and it stays set until commit_pour, so a landed pour still
  // blocks its source.
  if (s.pouring != 0) return PourRefusal::kSourcePouring;
  if (s.stack() < 1) return PourRefusal::kSourceEmpty;
  // This bottle will be marked filled when its last layers land, so it must not be emptied first.
  // Four equal layers with nothing incoming, such as a bottle that starts that way, do not trip
  // this test.
  if (s.incoming > 0 && s.stack() == kBottleCapacity && top_run_of(source) == kBottleCapacity)
    return PourRefusal::kSourceCompletedByArrival;
  if (t.filled) return PourRefusal::kTargetFilled;
  // A pouring bottle keeps its layers until landing, so its stack still shows liquid that is about
  // to leave. Refusing it as a target also rules out circles of pours waiting on each other, which
  // settle_all relies on.
  if (t.pouring != 0) return PourRefusal::kTargetPouring;
  if (t.stack() >= kBottleCapacity) return PourRefusal::kTargetFull;
  if (!target_accepts(t.stack(), top_color(target) == top_color(source)))
    return PourRefusal::kColourDiffers;
  return PourRefusal::kNone;
}

// Returns 0 for a refused pour. A top run of 3 into a target whose stack is 2 moves 2 layers, as
// reserved slots are no longer room.
int BoardSession::layers_to_pour(int source, int target) const {
  if (check_pour(source, target) != PourRefusal::kNone) return 0;
  return std::min(layers_to_move(top_run_of(source), bottle(target).stack()),
                  bottle(source).stack());
}

// Returns the new pour's id, or 0 with nothing changed when the pour is refused. The source keeps
// its layers and count until land_pour.
int BoardSession::begin_pour(int source, int target) {
  const int m = layers_to_pour(source, target);
  if (m <= 0) return 0;
  SessionBottle& s = bottles_[static_cast<std::size_t>(source)];
  SessionBottle& t = bottles_[static_cast<std::size_t>(target)];
  PourInFlight pour;
  pour.id = next_pour_id_++;
  pour.source = source;
  pour.target = target;
  pour.layers = m;
  pour.color = s.layers[s.stack() - 1];
  // Has to run before incoming grows, because stack() marks the first free slot. A target with one
  // committed and one reserved layer that takes two more gets them in slots 2 and 3.
  for (int i = 0; i < m; ++i) t.layers[t.stack() + i] = pour.color;
  t.incoming += m;
  s.pouring = pour.id;
  pours_.push_back(pour);
  return pour.id;
}

// The pointer leads into pours_, so it is good only until a pour is added or erased.
PourInFlight* BoardSession::find_pour(int pour_id) {
  for (PourInFlight& pour : pours_)
    if (pour.id == pour_id) return &pour;
  return nullptr;
}

const PourInFlight* BoardSession::pour(int pour_id) const {
  for (const PourInFlight& pour : pours_)
    if (pour.id == pour_id) return &pour;
  return nullptr;
}

bool BoardSession::can_land(int pour_id) const {
  const PourInFlight* p = pour(pour_id);
  // A pour may carry layers that are themselves still arriving. If a bottle with one committed and
  // one incoming layer pours both, landing early would take its count to -1, so it waits until
  // nothing is incoming.
  return p && !p->landed && bottle(p->source).incoming == 0;
}

LandResult BoardSession::land_pour(int pour_id) {
  LandResult result;
  // An unknown id, a pour that already landed and one that must wait all return the default result
  // and change nothing.
  if (!can_land(pour_id)) return result;
  PourInFlight& p = *find_pour(pour_id);
  SessionBottle& s = bottles_[static_cast<std::size_t>(p.source)];
  SessionBottle& t = bottles_[static_cast<std::size_t>(p.target)];
  // Nothing is incoming at the source here, so count marks the top of its stack and the layers
  // come off from there.
  for (int i = 0; i < p.layers; ++i) s.layers[--s.count] = 0;
  // The target's slots already hold these layers, reserved at begin.
  t.count += p.layers;
  // Count and incoming shift by the same amount, so stack() stays as it was. Several pours into
  // one target may land in any order, because their reserved slots all hold the same colour.
  t.incoming -= p.layers;
  p.landed = true;
  result.landed = true;
  if (complete_layers(t)) {
    t.filled = true;
    result.target_filled = true;
    // Exactly at the target: a bottle filled past it completes nothing again.
    result.level_complete = filling_ > 0 && filled_count() == filling_;
    // A filled bottle stays filled, so nothing before this pour can be put back.
    undo_.clear();
    // Stays set while later pours are recorded, so once those are undone check_undo again gives
    // the filled bottle as the reason.
    undo_stopped_by_fill_ = true;
  } else {
    undo_.push_back({p.source, p.target, p.layers, p.color});
  }
  return result;
}

// Frees the source to pour or receive again. Returns false for an unknown id or a pour that has
// not landed.
bool BoardSession::commit_pour(int pour_id) {
  PourInFlight* p = find_pour(pour_id);
  if (!p || !p->landed) return false;
  bottles_[static_cast<std::size_t>(p->source)].pouring = 0;
  // The pointer's distance from the start of the vector gives the position to erase. The source is
  // released first because p no longer refers to this pour after the erase.
  pours_.erase(pours_.begin() + (p - pours_.data()));
  return true;
}

void BoardSession::settle_all() {
  // A pour waits only for pours into its source, whose sources cannot be waiting on it
  // (a pouring bottle receives nothing), so every pass lands at least one.
  bool progress = true;
  while (progress) {
    progress = false;
    for (const PourInFlight& p : pours_)
      if (!p.landed && can_land(p.id)) {
        land_pour(p.id);
        progress = true;
        // Landing one pour may clear the way for another, so the search starts over from the
        // front.
        break;
      }
  }
  while (!pours_.empty()) {
    // commit_pour refuses a pour that has not landed; stopping there keeps the loop from repeating
    // on the same front entry.
    if (!commit_pour(pours_.front().id)) break;
  }
}

UndoRefusal BoardSession::check_undo() const {
  // Landed pours stay in pours_ until they are committed, so undo also waits for the source to be
  // released.
  if (!pours_.empty()) return UndoRefusal::kPourInFlight;
  if (undo_.empty())
    return undo_stopped_by_fill_ ? UndoRefusal::kFilledBottle : UndoRefusal::kNothingToUndo;
  return UndoRefusal::kNone;
}

bool BoardSession::undo() {
  if (check_undo() != UndoRefusal::kNone) return false;
  // Taken as a copy, since pop_back destroys the entry.
  const UndoEntry e = undo_.back();
  undo_.pop_back();
  SessionBottle& s = bottles_[static_cast<std::size_t>(e.source)];
  SessionBottle& t = bottles_[static_cast<std::size_t>(e.target)];
  // Entries come off in reverse order of landing, so the target's top layers are the ones this
  // pour brought and the source has room for them again.
  for (int i = 0; i < e.layers; ++i) {
    t.layers[--t.count] = 0;
    s.layers[s.count++] = e.color;
  }
  return true;
}

void BoardSession::clear_undo() {
  undo_.clear();
  // With the flag down, the empty record reads as nothing to undo rather than as stopped by a
  // filled bottle.
  undo_stopped_by_fill_ = false;
}

bool BoardSession::add_tube() {
  if (size() >= kMaxSessionBottles) return false;
  // Added at the end, so the indices held by pours in flight and undo entries still point to the
  // same bottles.
  bottles_.emplace_back();
  ++extra_tubes_;
  return true;
}

void BoardSession::reset() {
  // Extra tubes go too, as the first board was recorded without them. next_pour_id_ keeps
  // counting, so an id held from before the reset does not match a later pour.
  bottles_ = first_board_;
  pours_.clear();
  clear_undo();
  extra_tubes_ = 0;
}

// Returns the first legal pair found in the given order, without weighing whether it helps. An
// empty order means board order, and indices outside the board are skipped.
std::optional<Pour> BoardSession::hint_pour(const std::vector<int>& order) const {
  std::vector<int> indices = order;
  if (indices.empty())
    for (int i = 0; i < size(); ++i) indices.push_back(i);
  for (int first : indices) {
    if (!valid_index(first)) continue;
    // Bottles still waiting for liquid wait their turn as pouring candidates.
    if (bottle(first).incoming != 0) continue;
    for (int second : indices)
      if (second != first && valid_index(second) && check_pour(first, second) == PourRefusal::kNone)
        return Pour{first, second};
  }
  return std::nullopt;
}

// Shows landed pours only: layers in flight are still in their source, and reserved slots are left
// out. Slots above count stay 0.
Board BoardSession::committed_board() const {
  Board board;
  board.reserve(bottles_.size());
  for (const SessionBottle& b : bottles_) {
    BottleState state;
    state.count = b.count;
    for (int i = 0; i < b.count; ++i) state.layers[i] = b.layers[i];
    state.filled = b.filled;
    board.push_back(state);
  }
  return board;
}

int BoardSession::filled_count() const {
  return static_cast<int>(
      std::count_if(bottles_.begin(), bottles_.end(), [](const auto& b) { return b.filled; }));
}

// --- Saving -------------------------------------------------------------------

std::string BoardSession::to_json() const {
  Json root;
  root["format"] = kFormat;
  Json colors = Json::array();
  // A float widens to double without loss and is dumped with enough digits to read back the same,
  // so exact colour comparison still works after loading.
  for (const Rgba& c : colors_) colors.push_back({c.r, c.g, c.b, c.a});
  root["colors"] = colors;
  root["filling"] = filling_;
  root["extra_tubes"] = extra_tubes_;
  root["next_pour"] = next_pour_id_;
  Json bottles = Json::array();
  for (const SessionBottle& b : bottles_) {
    Json layers = Json::array();
    // Writes the reserved layers as well. No incoming field is saved; read_bottle recovers it as
    // the number of layers minus count.
    for (int i = 0; i < b.stack(); ++i) layers.push_back(b.layers[i]);
    bottles.push_back(
        {{"layers", layers}, {"count", b.count}, {"filled", b.filled}, {"pouring", b.pouring}});
  }
  root["bottles"] = bottles;
  Json first = Json::array();
  for (const SessionBottle& b : first_board_) {
    Json layers = Json::array();
    for (int i = 0; i < b.count; ++i) layers.push_back(b.layers[i]);
    first.push_back({{"layers", layers}, {"filled", b.filled}});
  }
  root["first_board"] = first;
  Json pours = Json::array();
  for (const PourInFlight& p : pours_)
    pours.push_back({{"id", p.id},
                     {"source", p.source},
                     {"target", p.target},
                     {"layers", p.layers},
                     {"color", p.color},
                     {"landed", p.landed}});
  root["pours"] = pours;
  Json undo = Json::array();
  for (const UndoEntry& e : undo_)
    undo.push_back(
        {{"source", e.source}, {"target", e.target}, {"layers", e.layers}, {"color", e.color}});
  root["undo"] = undo;
  root["undo_stopped_by_fill"] = undo_stopped_by_fill_;
  return root.dump();
}

namespace {

// Reads a whole number in [low, high] or throws a message naming the field.
int read_int(const Json& object, const char* key, int low, int high) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer())
    throw std::string("\"") + key + "\" must be a whole number";
  // Read as 64 bits before the range test, so a large number is refused instead of being cut down
  // to an int that might pass.
  const std::int64_t value = it->get<std::int64_t>();
  if (value < low || value > high)
    throw std::string("\"") + key + "\" must be from " + std::to_string(low) + " to " +
        std::to_string(high);
  return static_cast<int>(value);
}

bool read_bool(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean())
    throw std::string("\"") + key + "\" must be true or false";
  return it->get<bool>();
}

// The reference points into the given object, which must outlive it.
const Json& read_array(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) throw std::string("\"") + key + "\" must be an array";
  return *it;
}

SessionBottle read_bottle(const Json& entry, int colors, bool with_count) {
  if (!entry.is_object()) throw std::string("a bottle must be an object");
  const Json& layers = read_array(entry, "layers");
  if (layers.size() > static_cast<std::size_t>(kBottleCapacity))
    throw std::string("a bottle holds more than four layers");
  SessionBottle bottle;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    // The type test comes first, because get would throw a different error on text. The upper
    // limit makes each layer a valid index into the colour list.
    if (!layers[i].is_number_integer() || layers[i].get<std::int64_t>() < 0 ||
        layers[i].get<std::int64_t>() >= colors)
      throw std::string("a layer names no colour of \"colors\"");
    bottle.layers[i] = static_cast<ColorId>(layers[i].get<int>());
  }
  const int stack = static_cast<int>(layers.size());
  bottle.count = with_count ? read_int(entry, "count", 0, stack) : stack;
  // Three layers with count 2 leave one incoming. Count is limited to the number of layers, so
  // this cannot go negative; without a count field the whole stack is committed.
  bottle.incoming = stack - bottle.count;
  bottle.filled = read_bool(entry, "filled");
  return bottle;
}

}  // namespace

bool BoardSession::from_json(std::string_view text, BoardSession& out, std::string& error) {
  // Everything is read into this local session, so a failure at any step leaves `out` as it was.
  BoardSession session;
  try {
    const Json root = Json::parse(text.begin(), text.end());
    if (!root.is_object()) throw std::string("the saved board must be a JSON object");
    auto format = root.find("format");
    if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormat)
      throw "\"format\" must be \"" + std::string(kFormat) + "\"";
    const Json& colors = read_array(root, "colors");
    // ColorId is 8 bits wide, so 256 colours use up the indices 0 to 255.
    if (colors.size() > 256) throw std::string("\"colors\" holds more than 256 colours");
    for (const Json& c : colors) {
      if (!c.is_array() || c.size() != 4 ||
          !std::all_of(c.begin(), c.end(), [](const Json& v) { return v.is_number(); }))
        throw std::string("a colour must be four numbers");
      session.colors_.push_back(
          {c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), c[3].get<float>()});
    }
    const int color_count = static_cast<int>(session.colors_.size());
    session.filling_ = read_int(root, "filling", 0, kMaxSessionBottles);
    session.extra_tubes_ = read_int(root, "extra_tubes", 0, kMaxSessionBottles);
    session.next_pour_id_ = read_int(root, "next_pour", 1, INT32_MAX);
    const Json& bottles = read_array(root, "bottles");
    if (bottles.size() > static_cast<std::size_t>(kMaxSessionBottles))
      throw "more than " + std::to_string(kMaxSessionBottles) + " bottles";
    for (const Json& entry : bottles) {
      SessionBottle bottle = read_bottle(entry, color_count, true);
      bottle.pouring = read_int(entry, "pouring", 0, INT32_MAX);
      session.bottles_.push_back(bottle);
    }
    for (const Json& entry : read_array(root, "first_board"))
      session.first_board_.push_back(read_bottle(entry, color_count, false));
    const int n = static_cast<int>(session.bottles_.size());
    for (const Json& entry : read_array(root, "pours")) {
      if (!entry.is_object()) throw std::string("a pour must be an object");
      PourInFlight p;
      p.id = read_int(entry, "id", 1, INT32_MAX);
      // For a board without bottles the upper limit is held at 0 rather than -1; check_consistent
      // then refuses the pours.
      p.source = read_int(entry, "source", 0, std::max(0, n - 1));
      p.target = read_int(entry, "target", 0, std::max(0, n - 1));
      p.layers = read_int(entry, "layers", 1, kBottleCapacity);
      p.color = static_cast<ColorId>(read_int(entry, "color", 0, std::max(0, color_count - 1)));
      p.landed = read_bool(entry, "landed");
      session.pours_.push_back(p);
    }
    for (const Json& entry : read_array(root, "undo")) {
      if (!entry.is_object()) throw std::string("an undo entry must be an object");
      UndoEntry e;
      e.source = read_int(entry, "source", 0, std::max(0, n - 1));
      e.target = read_int(entry, "target", 0, std::max(0, n - 1));
      e.layers = read_int(entry, "layers", 1, kBottleCapacity);
      e.color = static_cast<ColorId>(read_int(entry, "color", 0, std::max(0, color_count - 1)));
      session.undo_.push_back(e);
    }
    session.undo_stopped_by_fill_ = read_bool(root, "undo_stopped_by_fill");
  } catch (const std::string& problem) {
    error = "saved board: " + problem;
    return false;
  } catch (const Json::exception& failure) {
    error = std::string("saved board: not valid JSON (") + failure.what() + ")";
    return false;
  }
  // The range tests so far look at one field at a time; this one finds fields that contradict each
  // other.
  std::string problem = session.check_consistent();
  if (!problem.empty()) {
    error = "saved board: " + problem;
    return false;
  }
  out = std::move(session);
  return true;
}

// Returns the first contradiction found, or an empty text when there is none. Pour and undo
// indices must already be within the board, as from_json ensures, because they are used here
// without a range test.
std::string BoardSession::check_consistent() const {
  const int n = size();
  if (n == 0 && !pours_.empty()) return "pours on a board without bottles";
  if (static_cast<int>(first_board_.size()) + extra_tubes_ != n)
    return "the first board and the extra tubes do not make up the bottles";
  for (int i = 0; i < n; ++i) {
    const SessionBottle& b = bottle(i);
    const std::string where = "bottle " + std::to_string(i + 1) + ": ";
    // The reverse is accepted: four equal layers without the filled flag can be a bottle that
    // started that way.
    if (b.filled && (!complete_layers(b) || b.incoming != 0 || b.pouring != 0))
      return where + "filled but not four equal layers at rest";
    if (b.pouring != 0) {
      const PourInFlight* p = pour(b.pouring);
      if (!p || p->source != i) return where + "pours in a pour that is not its own";
    }
    int reserved = 0;
    for (const PourInFlight& p : pours_)
      if (p.target == i && !p.landed) {
        // Pours of 1 and 2 layers into one bottle require an incoming of 3. Landed pours are left
        // out, since land_pour has already moved their layers into count.
        reserved += p.layers;
        for (int k = b.count; k < b.stack(); ++k)
          if (b.layers[k] != p.color) return where + "holds a reserved layer of another colour";
      }
    if (reserved != b.incoming) return where + "its reserved layers do not match the pours";
  }
  for (std::size_t a = 0; a < pours_.size(); ++a) {
    const PourInFlight& p = pours_[a];
    const std::string where = "pour " + std::to_string(p.id) + ": ";
    if (p.id >= next_pour_id_) return where + "id not below \"next_pour\"";
    for (std::size_t b = a + 1; b < pours_.size(); ++b)
      if (pours_[b].id == p.id) return where + "id used twice";
    if (p.source == p.target) return where + "pours a bottle into itself";
    // Bottle and pour must name each other. As a bottle stores one id, this also rules out two
    // pours from the same source.
    if (bottle(p.source).pouring != p.id) return where + "its source does not pour it";
    // Once a pour has landed its layers have left the source, so there is nothing on top to
    // compare.
    if (!p.landed) {
      const SessionBottle& s = bottle(p.source);
      if (s.stack() < p.layers) return where + "its source holds too few layers";
      for (int k = 0; k < p.layers; ++k)
        if (s.layers[s.stack() - 1 - k] != p.color)
          return where + "its source's top is not the colour it pours";
    }
  }
  // No colour made or lost since the first board.
  std::map<ColorId, int> before, now;
  for (const SessionBottle& b : first_board_)
    for (int k = 0; k < b.count; ++k) ++before[b.layers[k]];
  // Reserved layers are not counted, because their source still holds them until landing and they
  // would count twice. Four red layers stay four while two of them are in flight.
  for (const SessionBottle& b : bottles_)
    for (int k = 0; k < b.count; ++k) ++now[b.layers[k]];
  if (before != now) return "the layers on the board are not those of the first board";
  // The record must play back to earlier boards, last pour first.
  std::vector<SessionBottle> board = bottles_;
  // Repeats the steps of undo() on a copy, testing each entry before it is applied. A filled
  // target fails, since filling a bottle clears the record.
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    SessionBottle& s = board[static_cast<std::size_t>(it->source)];
    SessionBottle& t = board[static_cast<std::size_t>(it->target)];
    if (it->source == it->target || t.filled || t.count < it->layers ||
        s.count + it->layers > kBottleCapacity)
      return "the undo record cannot be played back";
    for (int k = 0; k < it->layers; ++k) {
      // Each layer taken back must have the recorded colour, otherwise undo() would change one
      // colour into another.
      if (t.layers[t.count - 1] != it->color) return "the undo record cannot be played back";
      t.layers[--t.count] = 0;
      s.layers[s.count++] = it->color;
    }
  }
  return "";
}

}  // namespace puzzle
