# `cmake --install BUILD --prefix P`, laid out by GNUInstallDirs: the shared libraries in
# P/LIBDIR (CMAKE_INSTALL_LIBDIR, chosen when the build is configured: lib, lib64, or
# lib/x86_64-linux-gnu for the prefix /usr), the module with its forms and printing libraries in
# P/LIBDIR/plu, plu-host in P/BINDIR, the headers in P/INCLUDEDIR/plu, the man page, and the
# loader's CMake package and pkg-config file in P/LIBDIR. Every file finds its libraries relative
# to itself, so the tree can be moved; only the .pc file of a /usr or /usr/local tree names it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(plu_moduledir ${CMAKE_INSTALL_LIBDIR}/plu)
# From the program folder to the library folder, for plu-host's run path.
file(RELATIVE_PATH plu_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

if(TARGET p_quorel2w)
  set_target_properties(p_quorel2w PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS p_quorel2w LIBRARY DESTINATION ${plu_moduledir})
endif()
# The settings dialog's forms library and program and the printing library lie beside the module,
# which finds them in its own folder.
if(TARGET p_quorel2w)
  set_target_properties(plu_printing_library PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS plu_printing_library LIBRARY DESTINATION ${plu_moduledir})
endif()
if(TARGET plu_forms)
  set_target_properties(plu_forms PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS plu_forms LIBRARY DESTINATION ${plu_moduledir})
  set_target_properties(plu-settings-dialog PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS plu-settings-dialog RUNTIME DESTINATION ${plu_moduledir})
endif()

set_target_properties(plu_loader PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS plu_automation plu_loader EXPORT PluLoaderTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET plu-host)
  set_target_properties(plu-host PROPERTIES INSTALL_RPATH "$ORIGIN/${plu_bin_to_lib}")
  install(TARGETS plu-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET plu-host)
  install(FILES ${PROJECT_BINARY_DIR}/plu-host.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The boundary, and the loader's API headers with the automation headers they include, all below
# plu/, so that a host writes <plu/loader/plugin_module.h> with the include folder alone on its
# path. plu-host's engine (loader/plu_host/) is the command's own and stays out.
set(plu_headerdir ${CMAKE_INSTALL_INCLUDEDIR}/plu)
install(DIRECTORY include/plu/ DESTINATION ${plu_headerdir} FILES_MATCHING PATTERN "*.h")
file(GLOB plu_loader_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/loader/*.h)
install(FILES ${plu_loader_headers} DESTINATION ${plu_headerdir}/loader)
install(DIRECTORY platform/automation/ DESTINATION ${plu_headerdir}/platform/automation
  FILES_MATCHING PATTERN "*.h")
install(FILES platform/result.h DESTINATION ${plu_headerdir}/platform)
# In the source tree those headers name each other from its top ("loader/...", "platform/...");
# installed, the same names begin with plu/.
if(IS_ABSOLUTE ${plu_headerdir})
  install(CODE "set(plu_installed_headers \"\$ENV{DESTDIR}${plu_headerdir}\")")
else()
  install(CODE
    "set(plu_installed_headers \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${plu_headerdir}\")")
endif()
install(SCRIPT cmake/installed_headers.cmake)

set(plu_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/PluLoader)
set(plu_module_file ${plu_moduledir}/p_quorel2w.plu)
install(EXPORT PluLoaderTargets NAMESPACE PluLoader:: DESTINATION ${plu_cmakedir})
configure_package_config_file(cmake/PluLoaderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PluLoaderConfig.cmake INSTALL_DESTINATION ${plu_cmakedir}
  PATH_VARS plu_module_file)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PluLoaderConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PluLoaderConfig.cmake
  ${PROJECT_BINARY_DIR}/PluLoaderConfigVersion.cmake DESTINATION ${plu_cmakedir})

# The .pc file is written when the tree is installed, for the prefix it is installed under
# (`--prefix` may name another than the build's).
install(CODE "set(plu_pc_template \"${PROJECT_SOURCE_DIR}/cmake/plu-loader.pc.in\")
  set(plu_pc_file \"${PROJECT_BINARY_DIR}/plu-loader.pc\")
  set(plu_pc_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(plu_pc_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")")
install(SCRIPT cmake/pkg_config_file.cmake)
