# Each folder is a target that publishes its headers under the folder name its users
# write (<host/mesh.h>, "scatter/placement_loop.h"). A target's published headers are
# linked into an include root of its own in the build tree, and a target sees only
# the roots of what it links, so an include across the layering does not build.

# pelagon_publish_headers(TARGET PREFIX HEADER...): TARGET publishes HEADER... as
# PREFIX/<name>. Interface libraries publish to their users only.
function(pelagon_publish_headers target prefix)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root}/${prefix})
  foreach(header ${ARGN})
    get_filename_component(source ${header} ABSOLUTE)
    get_filename_component(name ${header} NAME)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${target}: no header ${source}")
    endif()
    file(CREATE_LINK ${source} ${root}/${prefix}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# The plug-in's folders are compiled with hidden symbols: the module exports only
# its entry points.
function(pelagon_plugin_folder target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
