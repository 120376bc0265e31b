# Embeds a resource script into a module the way a resource compiler links it into
# a Windows image: as the exported symbol that platform/win looks up by name.
function(pelagon_embed_resources target rc_file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${rc_file} -DOUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${rc_file} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${rc_file}")
  target_sources(${target} PRIVATE ${out})
endfunction()
