// A type's name for messages and logs, read from the compiler's mangled name.
#pragma once

#include <string>
#include <typeinfo>

namespace engine {

// The names a type's mangled name spells out, joined by "::": "decant::UIManager"
// for a class, "decant::UIManager::awake::$_0" for a lambda in a member function
// (parameter types and template arguments are left out). A name that spells out
// none (a built-in type) comes as the compiler has it. Not a full demangler, which
// would be a large part of the browser build for a few messages.
std::string readable_type_name(const std::type_info& type);

}  // namespace engine
