// Writes generations of preferences until it is killed: each generation sets every key
// to the same number, then is saved either through the frame queue or by a flush.
#include <cstdio>
#include <string>

#include "engine/main_thread.h"
#include "engine/platform/preference_store.h"

constexpr int key_count = 12;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: platform_store_writer DIRECTORY\n");
    return 2;
  }
  auto store = engine::open_preference_store(argv[1]);
  int generation = store->get_int("generation", 0);
  std::string padding(2000, 'x');  // makes each save long enough to be caught halfway
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) {
    ++generation;
    store->set_int("generation", generation);
    for (int k = 0; k < key_count; ++k) store->set_int("k" + std::to_string(k), generation);
    store->set_string("text", "generation " + std::to_string(generation) + padding);
    if (generation % 2 == 0)
      engine::main_thread::drain();  // as the frame loop does; the writer thread saves
    else
      store->flush();
  }
}
