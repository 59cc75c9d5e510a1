# The game's folders, bottom first; each is one library, decant_<folder>, that names
# what it uses in its own CMakeLists.txt. A new game folder is named here and nowhere
# else: the native and the browser builds both add these folders, and the layer
# check below follows them.
set(DECANT_CORE_FOLDERS puzzle_core)
set(DECANT_SHARED_FOLDERS shared)
set(DECANT_FEATURE_FOLDERS puzzle flow rewards services widgets)

# The layers of the game, bottom first, and the check that every library links only
# libraries of layers below its own (the front ends, at the top, may also use one
# another): a feature linking another feature, or the shared layer linking a feature,
# stops the configuration with the offending link named.
set(DECANT_LAYERS "decant_engine decant_backend")
foreach(folders DECANT_CORE_FOLDERS DECANT_SHARED_FOLDERS DECANT_FEATURE_FOLDERS)
  list(TRANSFORM ${folders} PREPEND "decant_" OUTPUT_VARIABLE libraries)
  list(JOIN libraries " " layer)
  list(APPEND DECANT_LAYERS "${layer}")
endforeach()
list(APPEND DECANT_LAYERS "decant_game" "decant_host decant_driver decant_render decant_desktop")

# Adds every game folder (from ROOT, the source tree) and decant_game, all of the game
# for the front ends and tests. BINARY_ROOT names where their builds go when the
# folders lie outside the calling project (the browser build).
function(decant_add_game root binary_root)
  foreach(folder IN LISTS DECANT_CORE_FOLDERS DECANT_SHARED_FOLDERS DECANT_FEATURE_FOLDERS)
    if(binary_root)
      add_subdirectory("${root}/${folder}" "${binary_root}/${folder}")
    else()
      add_subdirectory("${root}/${folder}")
    endif()
  endforeach()
  list(TRANSFORM DECANT_FEATURE_FOLDERS PREPEND "decant_" OUTPUT_VARIABLE features)
  add_library(decant_game INTERFACE)
  target_link_libraries(decant_game INTERFACE ${features})
endfunction()

function(decant_layer_of target out)
  set(index 0)
  foreach(layer IN LISTS DECANT_LAYERS)
    string(REPLACE " " ";" members "${layer}")
    if(target IN_LIST members)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

function(decant_check_layers)
  list(LENGTH DECANT_LAYERS count)
  math(EXPR top "${count} - 1")
  foreach(layer IN LISTS DECANT_LAYERS)
    string(REPLACE " " ";" members "${layer}")
    foreach(target IN LISTS members)
      if(NOT TARGET ${target})
        continue()
      endif()
      decant_layer_of(${target} own)
      get_target_property(direct ${target} LINK_LIBRARIES)
      get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
      foreach(used IN LISTS direct interface)
        if(NOT used OR NOT used MATCHES "^decant_")
          continue()
        endif()
        decant_layer_of(${used} theirs)
        if(theirs EQUAL -1)
          message(FATAL_ERROR "${target} links ${used}, which is in no layer of cmake/layers.cmake")
        endif()
        if(own EQUAL top AND theirs EQUAL top)
          continue()
        endif()
        if(NOT theirs LESS own)
          message(FATAL_ERROR "${target} links ${used}: a library may use only layers below its own")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
