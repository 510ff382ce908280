# Installs the build into an empty folder and checks the tree as a software centre and a launcher see it:
# `appstreamcli validate-tree` (the AppStream file and the desktop entry it launches), the icon the desktop
# entry names in every size, and the three programs and their manual pages.
#
#   cmake -DBUILD_DIR=... -DTREE=... -DAPP_ID=... -DICON_SIZES=16,22,... -P check-install-tree.cmake
file(REMOVE_RECURSE ${TREE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${TREE}/usr
    RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

execute_process(COMMAND appstreamcli validate-tree --no-net --pedantic ${TREE} RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "appstreamcli validate-tree failed: ${result}")
endif()

set(share ${TREE}/usr/share)
file(STRINGS ${share}/applications/${APP_ID}.desktop icon_line REGEX "^Icon=")
if(NOT icon_line STREQUAL "Icon=${APP_ID}")
    message(FATAL_ERROR "the desktop entry names the icon \"${icon_line}\", not ${APP_ID}")
endif()
set(expected
    ${TREE}/usr/bin/zellmark ${TREE}/usr/bin/zellmark-cli ${TREE}/usr/bin/zellmark-sim
    ${share}/icons/hicolor/scalable/apps/${APP_ID}.svg)
string(REPLACE "," ";" ICON_SIZES "${ICON_SIZES}")
foreach(size IN LISTS ICON_SIZES)
    list(APPEND expected ${share}/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
foreach(program zellmark zellmark-cli zellmark-sim)
    list(APPEND expected ${share}/man/man1/${program}.1.gz)
endforeach()
foreach(path IN LISTS expected)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(REMOVE_RECURSE ${TREE})
