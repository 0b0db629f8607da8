# The include rules the compiler's search paths cannot hold on their own.
#
# kz_forbid_reaching_includes(<folder>)
# Test and benchmark folders share fixtures and peers through tests/support only (on their
# include path as plain names): a source below <folder> that reaches into another folder with a
# relative include ("../x.h") stops the configuration.
function(kz_forbid_reaching_includes folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c ${folder}/*.h ${folder}/*.hpp)
  set(reaching "")
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
    if(lines)
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
      list(APPEND reaching "${shown}: ${lines}")
    endif()
  endforeach()
  if(reaching)
    list(JOIN reaching "\n  " shown)
    message(FATAL_ERROR "Sources that include another folder's headers (share them through tests/support):\n  ${shown}")
  endif()
endfunction()
