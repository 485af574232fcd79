# Install rules: the libraries, their headers under include/iopane/, a CMake
# package (find_package(IoPane CONFIG)) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS iopane_core iopane EXPORT IoPaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers a host includes; the codec, scaling and display check stay inside.
set(public_headers
    pipe/PipedMemoryStream.h
    platform/forms/Application.h platform/forms/AutoScaleMode.h platform/forms/Component.h
    platform/forms/Container.h platform/forms/Control.h platform/forms/ControlCollection.h
    platform/forms/Event.h platform/forms/EventArgs.h platform/forms/Form.h
    platform/forms/KeyPressEventArgs.h platform/forms/Label.h platform/forms/Point.h
    platform/forms/RichTextBox.h platform/forms/Size.h platform/forms/SizeF.h
    platform/forms/TextBox.h
    platform/ArgumentException.h platform/io/IOException.h
    platform/InvalidOperationException.h platform/io/MemoryStream.h platform/io/SeekOrigin.h
    platform/io/Stream.h platform/io/StreamReader.h platform/io/StreamWriter.h
    platform/io/TextReader.h platform/io/TextWriter.h platform/io/TextWriterStreamBuf.h
    platform/threading/Thread.h platform/threading/ThreadStart.h
    version/Version.h
    window/IoPane.h)
foreach(header ${public_headers})
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iopane/${folder})
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/generated/version/VersionNumbers.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iopane/version)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/IoPane)
# A static build hands its private dependencies on to the host's link.
if(IOPANE_SHARED)
    set(IOPANE_CONFIG_STATIC_DEPENDENCIES "# Shared libraries: their private dependencies stay inside them.")
else()
    set(IOPANE_CONFIG_STATIC_DEPENDENCIES "# Static libraries: the host links their private dependencies too.
find_dependency(simdjson)")
endif()
install(EXPORT IoPaneTargets NAMESPACE IoPane:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/IoPaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/IoPaneConfig.cmake
                              INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/IoPaneConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/IoPaneConfig.cmake
              ${PROJECT_BINARY_DIR}/IoPaneConfigVersion.cmake
        DESTINATION ${config_dir})

set(IOPANE_PC_REQUIRES_PRIVATE "")
if(NOT IOPANE_SHARED)
    set(IOPANE_PC_REQUIRES_PRIVATE "simdjson")
endif()
# The prefix is found from where the file lies, so the tree works wherever it
# is installed (cmake --install --prefix) or moved to; only absolute install
# folders are written as they are.
function(iopane_pc_dir out dir)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
    endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(IOPANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    string(REGEX REPLACE "[^/]+" ".." up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
    set(IOPANE_PC_PREFIX "\${pcfiledir}/${up}")
endif()
iopane_pc_dir(IOPANE_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
iopane_pc_dir(IOPANE_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/iopane.pc.in ${PROJECT_BINARY_DIR}/iopane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/iopane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
