# Warnings every target of the kit is built with.
function(kz_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${KZ_WERROR}>:-Werror>)
endfunction()
