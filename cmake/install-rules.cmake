# SPDX-License-Identifier: MIT
# `cmake --install` rules. Two components, one Debian package each (cmake/packaging.cmake):
#   dev   the headers, the CMake package lomirConfig.cmake and the pkg-config file lomir.pc
#   demo  the lomir-demo program and its desktop entry
# The library is header-only, so everything of `dev` goes to arch-independent places (share/).

include(CMakePackageConfigHelpers)

set(LOMIR_INSTALL_CMAKEDIR "${CMAKE_INSTALL_DATADIR}/cmake/lomir")
set(LOMIR_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_DATADIR}/pkgconfig")

# headers
install(DIRECTORY "${PROJECT_SOURCE_DIR}/library/include/lomir"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
    COMPONENT dev
    FILES_MATCHING PATTERN "*.h")

# the licence, where Debian looks for each package's copyright
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/liblomir-dev"
    RENAME copyright
    COMPONENT dev)

# CMake package: the exported target lomir::lomir, its config and version files
install(TARGETS lomir EXPORT lomirTargets)
install(EXPORT lomirTargets
    NAMESPACE lomir::
    DESTINATION "${LOMIR_INSTALL_CMAKEDIR}"
    COMPONENT dev)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/lomirConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/lomirConfig.cmake"
    INSTALL_DESTINATION "${LOMIR_INSTALL_CMAKEDIR}")
# a header-only package fits every architecture, so a 32-bit consumer may use a 64-bit build's files
write_basic_package_version_file("${PROJECT_BINARY_DIR}/lomirConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion
    ARCH_INDEPENDENT)
install(FILES "${PROJECT_BINARY_DIR}/lomirConfig.cmake" "${PROJECT_BINARY_DIR}/lomirConfigVersion.cmake"
    DESTINATION "${LOMIR_INSTALL_CMAKEDIR}"
    COMPONENT dev)

# pkg-config file. The prefix is known only when installing (`cmake --install --prefix`, or
# /usr when CPack stages a package), so the file is finished then; everything else now.
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(LOMIR_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
    set(LOMIR_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(LOMIR_PC_PREFIX "@LOMIR_PC_PREFIX@")
configure_file("${CMAKE_CURRENT_LIST_DIR}/lomir.pc.in" "${PROJECT_BINARY_DIR}/pkgconfig/lomir.pc.in" @ONLY)
unset(LOMIR_PC_PREFIX)
install(CODE "
    # one file per destination, so that installs running side by side do not share it
    set(LOMIR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    string(MD5 lomir_pc_key \"\$ENV{DESTDIR}|\${CMAKE_INSTALL_PREFIX}\")
    set(lomir_pc_dir \"${PROJECT_BINARY_DIR}/pkgconfig/\${lomir_pc_key}\")
    configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/lomir.pc.in\" \"\${lomir_pc_dir}/lomir.pc\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${LOMIR_INSTALL_PKGCONFIGDIR}\" TYPE FILE
        FILES \"\${lomir_pc_dir}/lomir.pc\")
" COMPONENT dev)

# the demo program, whose target demo/CMakeLists.txt defines after this file has been read; like
# every program it installs once built, so that the headers install from a build never built
function(lomir_install_demo)
    if(TARGET lomir-demo)
        install(TARGETS lomir-demo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT demo OPTIONAL)
        install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/lomir-demo"
            RENAME copyright
            COMPONENT demo)
        install(FILES "${PROJECT_SOURCE_DIR}/cmake/lomir-demo.desktop"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
            COMPONENT demo)
    endif()
endfunction()
cmake_language(DEFER CALL lomir_install_demo)
