# cmake --install: the program in bin/, its platform libraries in lib/pelagon/ and
# the plug-in modules in lib/pelagon/plugins/, each finding the others relative to
# itself ($ORIGIN), so that the installed tree still works when it is copied or
# moved elsewhere. The program looks for its modules there (app/plugin_path.cpp).
set_target_properties(pelagon PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/pelagon")
set_target_properties(platform_win platform_host platform_renderer PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(pelagon2009 pelagon9 PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS pelagon RUNTIME DESTINATION bin)
install(TARGETS platform_win platform_host platform_renderer LIBRARY DESTINATION lib/pelagon)
install(TARGETS pelagon2009 pelagon9 LIBRARY DESTINATION lib/pelagon/plugins)
install(FILES README.md docs/scene-reference.md DESTINATION share/doc/pelagon)
