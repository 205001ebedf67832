# Installation: the shared library with its soname links, the public header,
# a CMake package (find_package(bv) gives the imported target bv::bv) and a
# pkg-config file. bv-run, bv-migrate, bv-evaluate and libbv_tools (with
# bv_tools.h) are installed too when they are built.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/bv CACHE STRING
  "Where the CMake package files of bv are installed, relative to the prefix")
mark_as_advanced(BV_INSTALL_CMAKEDIR)

install(TARGETS bv EXPORT bvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT bvTargets
  NAMESPACE bv::
  FILE bvTargets.cmake
  DESTINATION ${BV_INSTALL_CMAKEDIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/bvConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/bvConfig.cmake
  INSTALL_DESTINATION ${BV_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/bvConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/bvConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/bvConfigVersion.cmake
  DESTINATION ${BV_INSTALL_CMAKEDIR})

# pkg-config: relative directories are written relative to the .pc file's own
# place, so the file stays right when the prefix changes at install time
# (cmake --install --prefix) or the tree is moved.
set(BV_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(BV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(BV_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(BV_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH bv_pc_up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" bv_pc_up "${bv_pc_up}")
  set(BV_PC_PREFIX "\${pcfiledir}/${bv_pc_up}")
  set(BV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(BV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/bv.pc.in ${CMAKE_CURRENT_BINARY_DIR}/bv.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The programs find the installed libraries from where they lie, wherever the
# prefix is.
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  file(RELATIVE_PATH bv_program_libdir "/root/${CMAKE_INSTALL_BINDIR}" "/root/${CMAKE_INSTALL_LIBDIR}")
  set(bv_program_rpath "\$ORIGIN/${bv_program_libdir}")
else()
  set(bv_program_rpath "${CMAKE_INSTALL_FULL_LIBDIR}")
endif()
foreach(program bv-run bv-migrate bv-evaluate bv-serve)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "${bv_program_rpath}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# libbv_tools and its header, beside libbv, which it finds in its own folder.
if(TARGET bv_tools)
  set_target_properties(bv_tools PROPERTIES INSTALL_RPATH "\$ORIGIN")
  install(TARGETS bv_tools
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

# The user's documentation: the README and the guides, under share/doc/bv,
# where bv.h points.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "*.svg")
# The pages the guides link to keep their places beside them: the bindings'
# READMEs, the table of error kinds they share, and the sources of the
# service patterns.
foreach(binding python node)
  install(FILES ${PROJECT_SOURCE_DIR}/bindings/${binding}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/bindings/${binding})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/bindings/error_kinds.json DESTINATION ${CMAKE_INSTALL_DOCDIR}/bindings)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/patterns/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/patterns
  FILES_MATCHING PATTERN "*.c" PATTERN "*.h" PATTERN "*.py" PATTERN "*.js" PATTERN "*.mjs")

# The Node.js addon: under the library folder, in a folder of bv's own
# (<libdir>/bv/node/bv.node), where the package @bv-engine/bv looks for it.
# Its run path leads from there to the installed libbv and libbv_tools.
if(TARGET bv_node)
  set(BV_INSTALL_NODEDIR ${CMAKE_INSTALL_LIBDIR}/bv/node CACHE STRING
    "Where the Node.js addon bv.node is installed, relative to the prefix")
  mark_as_advanced(BV_INSTALL_NODEDIR)
  if(NOT IS_ABSOLUTE "${BV_INSTALL_NODEDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    file(RELATIVE_PATH bv_node_libdir "/root/${BV_INSTALL_NODEDIR}" "/root/${CMAKE_INSTALL_LIBDIR}")
    string(REGEX REPLACE "/$" "" bv_node_libdir "${bv_node_libdir}")
    set_target_properties(bv_node PROPERTIES INSTALL_RPATH "\$ORIGIN/${bv_node_libdir}")
  else()
    set_target_properties(bv_node PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
  endif()
  install(TARGETS bv_node LIBRARY DESTINATION ${BV_INSTALL_NODEDIR})
endif()
