# `cmake --install BUILD --prefix P`: the module (and its forms and printing libraries) in
# P/lib/plu, the shared libraries in P/lib, plu-host in P/bin, the headers in P/include/plu, and
# the loader's CMake package and pkg-config file. Every file finds its libraries relative to
# itself, so the tree can be moved.
include(CMakePackageConfigHelpers)

set(plu_moduledir lib/plu)

if(TARGET p_quorel2w)
  set_target_properties(p_quorel2w PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS p_quorel2w LIBRARY DESTINATION ${plu_moduledir})
endif()
# The settings dialog's forms library and program and the printing library lie beside the module,
# which finds them in its own folder.
if(TARGET p_quorel2w)
  install(TARGETS plu_printing_library LIBRARY DESTINATION ${plu_moduledir})
endif()
if(TARGET plu_forms)
  set_target_properties(plu_forms PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS plu_forms LIBRARY DESTINATION ${plu_moduledir})
  set_target_properties(plu-settings-dialog PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS plu-settings-dialog RUNTIME DESTINATION ${plu_moduledir})
endif()

install(TARGETS plu_automation plu_loader EXPORT PluLoaderTargets
  LIBRARY DESTINATION lib)
if(TARGET plu-host)
  install(TARGETS plu-host RUNTIME DESTINATION bin)
endif()

# The boundary, and the loader headers with the automation headers they include.
install(DIRECTORY include/plu/ DESTINATION include/plu FILES_MATCHING PATTERN "*.h")
install(DIRECTORY loader/ DESTINATION include/plu/loader FILES_MATCHING PATTERN "*.h")
install(DIRECTORY platform/automation/ DESTINATION include/plu/platform/automation
  FILES_MATCHING PATTERN "*.h")
install(FILES platform/result.h DESTINATION include/plu/platform)

set(plu_cmakedir lib/cmake/PluLoader)
install(EXPORT PluLoaderTargets NAMESPACE PluLoader:: DESTINATION ${plu_cmakedir})
configure_package_config_file(cmake/PluLoaderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PluLoaderConfig.cmake INSTALL_DESTINATION ${plu_cmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PluLoaderConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PluLoaderConfig.cmake
  ${PROJECT_BINARY_DIR}/PluLoaderConfigVersion.cmake DESTINATION ${plu_cmakedir})

configure_file(cmake/plu-loader.pc.in ${PROJECT_BINARY_DIR}/plu-loader.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/plu-loader.pc DESTINATION lib/pkgconfig)
