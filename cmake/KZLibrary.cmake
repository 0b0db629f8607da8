# What every object library of the kit's shared libraries is built with.
# kz_library_object(target [PUBLIC_SYMBOLS])
function(kz_library_object target)
  cmake_parse_arguments(L "" "PUBLIC_SYMBOLS" "" ${ARGN})
  kz_warnings(${target})
endfunction()
