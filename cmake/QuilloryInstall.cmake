# The install tree (cmake --install build --prefix P) and the Debian package (cpack -G DEB in
# the build folder). Every packaging file lives in data/, named after the application id.
include(GNUInstallDirs)
set(QUILLORY_APP_ID io.github.talvenne.Quillory)
set(QUILLORY_DATA ${PROJECT_SOURCE_DIR}/data)

# The hicolor icons are painted by the program's own icon code, so there is one drawing.
find_package(Qt6 6.4 REQUIRED COMPONENTS Svg)
add_executable(render_app_icon ${PROJECT_SOURCE_DIR}/tools/render_app_icon.cpp)
target_link_libraries(render_app_icon PRIVATE quillory_common theme Qt6::Gui Qt6::Svg)
set(QUILLORY_ICON_DIR ${PROJECT_BINARY_DIR}/data/icons/hicolor)
set(icon_files)
foreach(size 16 32 48 64 128 256)
  list(APPEND icon_files ${QUILLORY_ICON_DIR}/${size}x${size}/apps/${QUILLORY_APP_ID}.png)
endforeach()
list(APPEND icon_files ${QUILLORY_ICON_DIR}/scalable/apps/${QUILLORY_APP_ID}.svg)
add_custom_command(OUTPUT ${icon_files}
                   COMMAND render_app_icon ${QUILLORY_APP_ID} ${QUILLORY_ICON_DIR}
                   DEPENDS render_app_icon
                   COMMENT "Painting the application icons")

# Debian installs its manual pages compressed.
set(man_page ${PROJECT_BINARY_DIR}/data/quillory.1.gz)
add_custom_command(OUTPUT ${man_page}
                   COMMAND gzip -9 -n -c ${QUILLORY_DATA}/quillory.1 > ${man_page}
                   DEPENDS ${QUILLORY_DATA}/quillory.1)
add_custom_target(packaging_files ALL DEPENDS ${icon_files} ${man_page})

install(TARGETS quillory RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUILLORY_DATA}/${QUILLORY_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUILLORY_DATA}/${QUILLORY_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUILLORY_DATA}/${QUILLORY_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(DIRECTORY ${QUILLORY_ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# udev reads <prefix>/lib/udev/rules.d, never a multiarch library folder.
install(FILES ${QUILLORY_DATA}/70-${QUILLORY_APP_ID}.rules DESTINATION lib/udev/rules.d)
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian package: the dependencies on linked libraries come from dpkg-shlibdeps; hidapi,
# libsndfile, libmpv and FFmpeg are loaded at run time, where it cannot see them. Their package
# names carry the soname versions of the headers built against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillory)
set(CPACK_PACKAGE_VENDOR Talvenne)
set(CPACK_PACKAGE_CONTACT "Talvenne")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dictation transcription player with foot pedal support")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillory lists a folder of dictations (DSS and DS2 dictaphone files beside ordinary\n\
audio files) with the work status of each, and plays them back while the typist\n\
types in another program: speeds, skips, volume, a waveform, and an Olympus USB\n\
foot pedal. French interface, light and dark themes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/talvenne/quillory)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REGEX MATCH "^[0-9]+" quillory_avformat_major "${FFMPEG_libavformat_VERSION}")
string(REGEX MATCH "^[0-9]+" quillory_avcodec_major "${FFMPEG_libavcodec_VERSION}")
string(REGEX MATCH "^[0-9]+" quillory_avutil_major "${FFMPEG_libavutil_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libhidapi-hidraw0, libsndfile1, libmpv2, \
libavformat${quillory_avformat_major}, libavcodec${quillory_avcodec_major}, \
libavutil${quillory_avutil_major}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(QUILLORY_DATA_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR})
foreach(script postinst postrm)
  configure_file(${QUILLORY_DATA}/debian/${script}.in ${PROJECT_BINARY_DIR}/data/debian/${script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/data/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
