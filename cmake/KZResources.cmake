# kz_resource_bundle(<library> <folder>): the library's KZResource.bundle, made from its resource
# folder. SVG drawings become PNG pictures at 2x and 3x (rsvg-convert, at build time); other files
# are copied as they are. The bundle lies beside the library file in a folder named after the
# library (<build dir>/<library>/KZResource.bundle, installed to <libdir>/<library>/), which is
# where ui::ResourceBundle::ofLibraryContaining() looks for it.
find_program(KZ_RSVG_CONVERT rsvg-convert REQUIRED)

function(kz_resource_bundle target folder)
  set(bundle ${CMAKE_CURRENT_BINARY_DIR}/${target}/KZResource.bundle)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*)
  set(outputs "")
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(ext ${source} EXT)
    if(ext STREQUAL ".svg")
      foreach(scale 2 3)
        set(png ${bundle}/${name}@${scale}x.png)
        add_custom_command(OUTPUT ${png}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}
          COMMAND ${KZ_RSVG_CONVERT} --zoom=${scale} --output=${png} ${source}
          DEPENDS ${source} VERBATIM)
        list(APPEND outputs ${png})
      endforeach()
    else()
      get_filename_component(file ${source} NAME)
      add_custom_command(OUTPUT ${bundle}/${file}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${bundle}/${file}
        DEPENDS ${source} VERBATIM)
      list(APPEND outputs ${bundle}/${file})
    endif()
  endforeach()
  add_custom_target(${target}_resources ALL DEPENDS ${outputs})
  add_dependencies(${target} ${target}_resources)
  install(DIRECTORY ${bundle} DESTINATION ${CMAKE_INSTALL_LIBDIR}/${target})
endfunction()

# kz_resource_folder(<target> <folder> <output>): the same for a program's own resource folder (its
# "main bundle"), made at <output>.
function(kz_resource_folder target folder output)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.svg)
  set(outputs "")
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    foreach(scale 2 3)
      set(png ${output}/${name}@${scale}x.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output}
        COMMAND ${KZ_RSVG_CONVERT} --zoom=${scale} --output=${png} ${source}
        DEPENDS ${source} VERBATIM)
      list(APPEND outputs ${png})
    endforeach()
  endforeach()
  add_custom_target(${target}_resources ALL DEPENDS ${outputs})
  add_dependencies(${target} ${target}_resources)
endfunction()
