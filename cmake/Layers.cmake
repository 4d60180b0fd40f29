# Each layer's own include directory, generated in the build tree: links to the headers the layer's
# target lists, under the layer's folder (`rtl/Exception.h`). A target sees its own headers and, through
# what it links, those of the layers below it, and nothing else: a layer that includes a header of a
# layer it does not link fails to compile.

# Gives target the include directory of the headers (.h, .def) among its sources; call it once the
# target's sources are all listed. An interface target (headers only) hands it to what links it.
function(zorvant_layer target)
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${source_dir}")
  set(include_dir "${PROJECT_BINARY_DIR}/layers/${target}")
  # Made anew at each configure, so a header dropped from the list is gone from the directory too.
  file(REMOVE_RECURSE "${include_dir}")
  file(MAKE_DIRECTORY "${include_dir}/${folder}")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(h|def)$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE header)
      cmake_path(GET header FILENAME name)
      file(CREATE_LINK "${header}" "${include_dir}/${folder}/${name}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${include_dir}")
endfunction()
