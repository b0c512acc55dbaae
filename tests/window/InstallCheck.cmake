# Installs the build into a fresh prefix and checks that a desktop finds the program, its helper,
# its launcher entry and its icon where the freedesktop specifications look for them.
cmake_policy(SET CMP0007 NEW)
set(prefix "${BUILD}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file
        bin/ZorvelTamselManager
        bin/ZorvelWorkbook
        share/applications/zorvel-tamsel-manager.desktop
        share/icons/hicolor/scalable/apps/zorvel-tamsel-manager.svg
        share/icons/hicolor/16x16/apps/zorvel-tamsel-manager.png
        share/icons/hicolor/48x48/apps/zorvel-tamsel-manager.png
        share/icons/hicolor/256x256/apps/zorvel-tamsel-manager.png)
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(STRINGS "${prefix}/share/applications/zorvel-tamsel-manager.desktop" lines)
# One main window: launchers offer no "new window" for it.
foreach(expected "Icon=zorvel-tamsel-manager" "Exec=ZorvelTamselManager" "X-GNOME-SingleWindow=true")
    list(FIND lines "${expected}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the desktop entry lacks ${expected}")
    endif()
endforeach()
execute_process(COMMAND desktop-file-validate
    "${prefix}/share/applications/zorvel-tamsel-manager.desktop"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()
file(REMOVE_RECURSE "${prefix}")
