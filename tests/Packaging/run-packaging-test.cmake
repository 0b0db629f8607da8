# cmake -P script: install, then build and run the host project both ways.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# 1. find_package(KZCoreSDK)
run(${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/host-build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host-build)
run(${WORK_DIR}/host-build/kz-host-example)
if(NOT LAST_OUTPUT MATCHES "host example: ok")
  message(FATAL_ERROR "unexpected output: ${LAST_OUTPUT}")
endif()

# 2. pkg-config
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs KZCoreSDK KZHome KZDeviceBind OUTPUT_VARIABLE pc RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know KZCoreSDK, KZHome or KZDeviceBind")
endif()
separate_arguments(pc UNIX_COMMAND "${pc}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
run(${CXX} ${flags} ${HOST_DIR}/main.cpp ${pc} -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/kz-host-pc)
run(${WORK_DIR}/kz-host-pc)
if(NOT LAST_OUTPUT MATCHES "host example: ok")
  message(FATAL_ERROR "unexpected output: ${LAST_OUTPUT}")
endif()

# 3. The installed kz runs the demo on its own: its libraries through its RPATH, its peers
# (kz-cloud, kz-device-sim, the broker plugin) beside it. The build tree's copies are hidden
# under empty mounts, as if the tree had been moved away (needs root for the mount namespace).
if(RUN_INSTALLED_DEMO)
  run(unshare -m sh -c "mount -t tmpfs none '${BUILD_DIR}/tools' && mount -t tmpfs none '${BUILD_DIR}/KZCoreSDK' && exec env -u KZ_TOOLS_DIR '${prefix}/bin/kz' demo")
  if(NOT LAST_OUTPUT MATCHES "passed, 0 failed, 0 skipped")
    message(FATAL_ERROR "the installed kz demo did not pass:\n${LAST_OUTPUT}")
  endif()
endif()
