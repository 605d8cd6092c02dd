# The installed layout, following the GNU install folders:
#   bin/pelorin                                      the program
#   <libdir>/pelorin/libQVX*.so                      the stand-in libraries it loads at run time
#   share/pelorin/languages/Pelorin_<language>.qm    its translations
#   share/applications/pelorin.desktop               the desktop's menu entry,
#   share/icons/hicolor/<size>/apps/pelorin.png      its icon at the usual sizes,
#   share/metainfo/example.korvel.Pelorin.metainfo.xml   and the software centres' description
#   share/man/man1/pelorin.1.gz                      the manual page
#   share/doc/pelorin/                               copyright and changelog (Debian's rules)
# The generic chips-editor documents, the splash screen and the window icon are compiled into the
# program as resources. The program finds its private folders relative to its own executable, so
# that an installation can be moved (a temporary prefix, DESTDIR, the Debian package).
include(GNUInstallDirs)

set(PELORIN_INSTALL_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/pelorin)
set(PELORIN_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/pelorin)
set(PELORIN_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pelorin)

# pelorin_install_relative(<variable> <folder>): <folder> relative to the executable's folder.
function(pelorin_install_relative variable folder)
    file(RELATIVE_PATH relative /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${folder})
    set(${variable} ${relative} PARENT_SCOPE)
endfunction()

# pelorin_install_rules(): the install rules and the Debian package's settings, once every
# target exists (include(CPack) follows it).
macro(pelorin_install_rules)
    install(TARGETS pelorin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Only the libraries the program loads; the tests' variants stay in the build.
    set(pelorin_loaded_libraries qvxapi_standin standin_QVXsync standin_QVX_GPU standin_QVX_CUDA
        standin_QVX_CUDA_OCT standin_QVX_GPU_NUFFT standin_QVX_CUDA_NUFFT standin_MPSSE)
    install(TARGETS ${pelorin_loaded_libraries}
            LIBRARY DESTINATION ${PELORIN_INSTALL_LIBRARY_DIR}
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # The program and what it loads (its translations are built with it): what scripts/run builds,
    # leaving the tests and the benchmarks to the test command.
    add_custom_target(pelorin_program)
    add_dependencies(pelorin_program pelorin ${pelorin_loaded_libraries})
    get_target_property(pelorin_install_translations pelorin PELORIN_TRANSLATION_FILES)
    install(FILES ${pelorin_install_translations} DESTINATION ${PELORIN_INSTALL_DATA_DIR}/languages)

    set(pelorin_install_linux ${PROJECT_SOURCE_DIR}/resources/linux)
    install(FILES ${pelorin_install_linux}/pelorin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${pelorin_install_linux}/example.korvel.Pelorin.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(DIRECTORY ${pelorin_install_linux}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

    # Debian wants the changelog and the manual page compressed with gzip -9 and no time stamp (-n).
    set(pelorin_install_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    set(pelorin_install_manual ${CMAKE_BINARY_DIR}/packaging/pelorin.1.gz)
    foreach(pelorin_install_pair changelog:${pelorin_install_changelog} pelorin.1:${pelorin_install_manual})
        string(REPLACE ":" ";" pelorin_install_pair ${pelorin_install_pair})
        list(GET pelorin_install_pair 0 pelorin_install_source)
        list(GET pelorin_install_pair 1 pelorin_install_output)
        add_custom_command(OUTPUT ${pelorin_install_output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
            COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${pelorin_install_linux}/${pelorin_install_source}
                    ${pelorin_install_output}
            DEPENDS ${pelorin_install_linux}/${pelorin_install_source} VERBATIM)
    endforeach()
    add_custom_target(pelorin_packaging_files ALL DEPENDS ${pelorin_install_changelog} ${pelorin_install_manual})
    install(FILES ${pelorin_install_linux}/copyright ${pelorin_install_changelog} DESTINATION ${PELORIN_INSTALL_DOC_DIR})
    install(FILES ${pelorin_install_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    # The Debian package (cpack -G DEB in the build folder): pelorin_<version>_<arch>.deb.
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME pelorin)
    set(CPACK_PACKAGE_VENDOR "Korvel Technologies Inc.")
    set(CPACK_PACKAGE_CONTACT "Korvel Technologies Inc. <support@korvel.example>")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multichannel oscilloscope for waveform-digitizer boards")
    set(CPACK_PACKAGE_DESCRIPTION [[Pelorin turns PCIe waveform-digitizer boards into a multichannel
oscilloscope and signal-analysis station: it configures the boards, acquires
records by DMA, processes them (on-board FFT, GPU, processor), draws them live
as traces or 2-D images, measures them and saves them.
.
This package includes the libraries of the emulated boards.]])
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION science)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://korvel.example/pelorin)
    # The Debian packages of the libraries the program and its stand-ins link, from dpkg-shlibdeps.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
endmacro()
