# Installation, manual pages and the Debian package.
#
# `cmake --install <build> --prefix P` installs every executable defined under src/ into P/bin,
# the manual pages (man/*.<section>.in, the project version filled in, compressed) into
# P/share/man/man<section>, and the README with its picture, the examples, the copyright and the
# changelog into P/share/doc/gridexposure. `cpack` in the build directory makes gridexposure_VERSION_ARCH.deb
# there from the same install rules, with prefix /usr. The version of all of them is
# PROJECT_VERSION, set once by the project() line.
#
# Targets added here: `manpages` (part of all), `manpage-lint` (mandoc and groff must accept the
# generated pages without a warning). The build directory also gets packaging/package.env, the
# facts packaging/check-package.sh checks a built package against.

include(GNUInstallDirs)

set(GRIDEXPOSURE_MAINTAINER "gridexposure maintainers <maintainers@users.noreply.c-seed-58e80110.example>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

# Installed files and directories get the usual modes whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- Executables -----------------------------------------------------------------------------

# Every executable target defined in `dir` or below it.
function(gridexposure_executables_below dir out_var)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    gridexposure_executables_below(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# The tools are the executables of the source folders; tests and benchmarks live elsewhere.
set(gridexposure_tools)
get_property(top_subdirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
foreach(subdir IN LISTS top_subdirs)
  if(subdir MATCHES "^${PROJECT_SOURCE_DIR}/src/")
    gridexposure_executables_below(${subdir} tools_here)
    list(APPEND gridexposure_tools ${tools_here})
  endif()
endforeach()
list(SORT gridexposure_tools)

install(TARGETS ${gridexposure_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- Manual pages ----------------------------------------------------------------------------

find_program(GRIDEXPOSURE_GZIP gzip REQUIRED)

file(GLOB manpage_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.in)
list(SORT manpage_sources)
set(manpage_dir ${CMAKE_BINARY_DIR}/man)
set(manpage_pages)
set(manpage_archives)
set(gridexposure_installed_manpages)
foreach(source IN LISTS manpage_sources)
  get_filename_component(page_name ${source} NAME_WLE)  # gridexposure.1
  string(REGEX MATCH "[^.]+$" section ${page_name})
  set(page ${manpage_dir}/${page_name})
  set(archive ${manpage_dir}/compressed/${page_name}.gz)
  configure_file(${source} ${page} @ONLY)
  # Compressed with -n: no name or time stamp inside, so the same page gives the same bytes.
  add_custom_command(
    OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${manpage_dir}/compressed/${page_name}
    COMMAND ${GRIDEXPOSURE_GZIP} -9nf ${manpage_dir}/compressed/${page_name}
    DEPENDS ${page}
    COMMENT "Compressing manual page ${page_name}"
    VERBATIM)
  list(APPEND manpage_pages ${page})
  list(APPEND manpage_archives ${archive})
  list(APPEND gridexposure_installed_manpages ${CMAKE_INSTALL_MANDIR}/man${section}/${page_name}.gz)
  install(FILES ${archive} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(manpages ALL DEPENDS ${manpage_archives})

# mandoc's lint, groff's warnings and man's formatting: any warning fails the target.
add_custom_target(manpage-lint
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/lint-manpages.sh ${manpage_pages}
  DEPENDS ${manpage_pages}
  COMMENT "Checking the manual pages"
  VERBATIM)

# --- Documents -------------------------------------------------------------------------------

set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${packaging_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${packaging_dir}/compressed/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${packaging_dir}/changelog ${packaging_dir}/compressed/changelog
  COMMAND ${GRIDEXPOSURE_GZIP} -9nf ${packaging_dir}/compressed/changelog
  DEPENDS ${packaging_dir}/changelog
  VERBATIM)
add_custom_target(package-documents ALL DEPENDS ${packaging_dir}/compressed/changelog.gz)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${packaging_dir}/compressed/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The README's picture, where its link finds it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/example-map.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# --- Debian package --------------------------------------------------------------------------

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT ${GRIDEXPOSURE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GRIDEXPOSURE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Depends comes from the libraries the executables link against: the C and C++ runtimes, and
# Cairo for gridcheck's pictures.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The synopsis is the project's DESCRIPTION; CPack puts it before this long description.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/description.txt)
file(READ ${PROJECT_SOURCE_DIR}/packaging/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)

include(CPack)

# --- Facts for the package check -------------------------------------------------------------

set(expected_files)
foreach(tool IN LISTS gridexposure_tools)
  list(APPEND expected_files "./usr/${CMAKE_INSTALL_BINDIR}/${tool}")
endforeach()
foreach(manpage IN LISTS gridexposure_installed_manpages)
  list(APPEND expected_files "./usr/${manpage}")
endforeach()
foreach(document README.md copyright changelog.gz examples/ docs/example-map.png)
  list(APPEND expected_files "./usr/${CMAKE_INSTALL_DOCDIR}/${document}")
endforeach()
list(JOIN gridexposure_tools " " tools_text)
list(JOIN expected_files " " expected_files_text)
file(CONFIGURE OUTPUT ${packaging_dir}/package.env CONTENT [[
# Written by cmake/packaging.cmake at configure time: what the package of this build must be.
package_name='@PROJECT_NAME@'
package_version='@PROJECT_VERSION@'
package_section='science'
package_maintainer='@GRIDEXPOSURE_MAINTAINER@'
package_tools='@tools_text@'
package_files='@expected_files_text@'
]] @ONLY)
