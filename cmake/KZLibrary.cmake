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

# Installs a module library (KZHome, KZDeviceBind) for host applications: the library, its public
# headers (include/ of the calling folder) under include/<Lib>, the CMake package
# (find_package(<Lib>) -> KZ::<Lib>, from cmake/<Lib>Config.cmake.in) and the pkg-config file
# (cmake/<Lib>.pc.in). The KZResource.bundle is installed by kz_resource_bundle.
# kz_install_module(<Lib>)
include(CMakePackageConfigHelpers)
function(kz_install_module lib)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${lib})
  install(TARGETS ${lib} EXPORT ${lib}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(EXPORT ${lib}Targets NAMESPACE KZ:: DESTINATION ${package_dir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${lib}Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${lib}Config.cmake
    INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${lib}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${lib}Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/${lib}ConfigVersion.cmake
    DESTINATION ${package_dir})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${lib}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${lib}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
