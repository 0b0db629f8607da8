# What every object library of the kit's shared libraries is built with.
# kz_library_object(target [PUBLIC_SYMBOLS ON])
#
# Symbols are hidden unless a public header declares them between KZ_API_BEGIN and KZ_API_END
# (platform/Export.h), so the shared library exports its interface on purpose and nothing else.
# A folder whose every class is public API (the view layer, the router, the UI foundation) passes
# PUBLIC_SYMBOLS ON and exports what it defines without marking it.
function(kz_library_object target)
  cmake_parse_arguments(L "" "PUBLIC_SYMBOLS" "" ${ARGN})
  kz_warnings(${target})
  set_target_properties(${target} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
  if(NOT L_PUBLIC_SYMBOLS)
    set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  endif()
endfunction()
