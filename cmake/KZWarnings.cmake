# Warnings every target of the kit is built with.
function(kz_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${KZ_WERROR}>:-Werror>)
  # GCC 12 with optimisation reports an overlapping memcpy inside libstdc++'s own string code when
  # a literal is prepended to a std::string (GCC bug 105329). The report is false and stopped the
  # Release build under KZ_WERROR; Debug builds keep the check. The same inlining makes GCC 12
  # report out-of-bounds copies in std::vector's insert after a list-initialised vector
  # (-Warray-bounds, -Wstringop-overflow, -Wstringop-overread; GCC bugs 107852, 106199), equally false.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
  endif()
endfunction()
