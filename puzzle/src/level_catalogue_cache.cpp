// Process-wide cache of loaded level catalogues, keyed by file path.
#include "puzzle/level_catalogue_cache.h"

#include <map>
#include <memory>

#include "engine/log.h"

namespace decant {

const puzzle::levelseditor* shared_level_catalogue(const std::string& path) {
  // A failed load is remembered too, so a broken file is reported once, not per screen load.
  static std::map<std::string, std::unique_ptr<puzzle::Catalogue>> loaded;
  auto it = loaded.find(path);
  if (it == loaded.end()) {
    auto catalogue = std::make_unique<puzzle::Catalogue>();
    std::string error;
    if (!puzzle::load_catalogue(path, *catalogue, error)) {
      engine::log::error("level catalogue: " + error);
      catalogue.reset();
    }
    it = loaded.emplace(path, std::move(catalogue)).first;
  }
  return it->second ? &it->second->levels : nullptr;
}

}  // namespace decant
