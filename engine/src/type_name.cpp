/*
 * Builds a readable type name by scanning the mangled one left to right and joining its
 * length-prefixed identifiers with "::".
 */
#include "engine/type_name.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace engine {

std::string readable_type_name(const std::type_info& type) {
  const char* mangled = type.name();
  const size_t size = std::strlen(mangled);
  std::string out;
  size_t i = 0;
  int template_depth = 0;  // 'I' ... 'E' holds template arguments
  // N6decant9UIManagerE gives decant::UIManager; the N and the final E, met at depth 0, are
  // stepped over.
  while (i < size) {
    const char c = mangled[i];
    if (c == 'I') {
      ++template_depth;
      ++i;
    } else if (c == 'E' && template_depth > 0) {
      --template_depth;
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // <length><identifier>
      size_t length = 0;
      while (i < size && std::isdigit(static_cast<unsigned char>(mangled[i])))
        length = length * 10 + static_cast<size_t>(mangled[i++] - '0');
      // i never exceeds size, so the subtraction cannot wrap; a length past the end stops the
      // scan, keeping the names found so far.
      if (length > size - i) break;
      const std::string_view name(mangled + i, length);
      if (template_depth == 0 && name != "_GLOBAL__N_1") {  // an anonymous namespace
        if (!out.empty()) out += "::";
        out += name;
      }
      i += length;
    } else {
      ++i;
    }
  }
  // A built-in type such as int has no length-prefixed identifier, so its raw name is returned.
  return out.empty() ? std::string(mangled) : out;
}

}  // namespace engine
