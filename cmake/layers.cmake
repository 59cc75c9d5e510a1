# The layers of the game, bottom first, and the check that every library links only
# libraries of layers below its own (the front ends, at the top, may also use one
# another): a feature linking another feature, or the shared layer linking a feature,
# stops the configuration with the offending link named.
set(DECANT_LAYERS
    "decant_engine decant_backend"
    "decant_puzzle_core"
    "decant_shared"
    "decant_puzzle decant_flow decant_rewards decant_services decant_widgets"
    "decant_game"
    "decant_host decant_driver decant_render decant_desktop")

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
