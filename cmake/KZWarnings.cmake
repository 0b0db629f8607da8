# Warnings every target of the kit is built with.
function(kz_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${KZ_WERROR}>:-Werror>)
  # GCC 12 with optimisation reports out-of-bounds and overlapping copies inside libstdc++'s own
  # string and vector code once it is inlined (GCC bugs 105329, 106199, 107852), e.g. for a
  # literal prepended to a std::string or an insert into a vector made from a short list. The
  # reports are false and stopped Release builds under KZ_WERROR: there they stay warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(
      ${target} PRIVATE
      "$<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict;-Wno-error=array-bounds;-Wno-error=stringop-overflow>")
  endif()
endfunction()
