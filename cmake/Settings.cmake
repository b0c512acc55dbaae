# Values fixed when the application is built. Tests build with local values
# (an https origin on localhost with a port, a local release host).

if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(_zt_default_target "aarch64-unknown-linux-musl")
else()
    set(_zt_default_target "x86_64-unknown-linux-musl")
endif()

set(ZT_GATEWAY_ORIGIN "https://zorveltamsel.com" CACHE STRING
    "Gateway https origin: scheme, host and, for tests only, a port; no path, no trailing slash")
set(ZT_CHECKOUT_HOSTS "checkout.zorveltamsel.com;pay.zorveltamsel.com" CACHE STRING
    "The two payment-checkout hosts the portal's top-up page leads to")
set(ZT_KEYRING_SERVICE_PREFIX "com.zorveltamsel" CACHE STRING
    "Reverse-DNS prefix of the keyring item's service name")
set(ZT_CLI_VERSION "0.175.0" CACHE STRING "Pinned Codex CLI release version")
set(ZT_CLI_TARGET "${_zt_default_target}" CACHE STRING "Pinned Codex CLI target triple")
set(ZT_CLI_ARCHIVE_DIGEST "" CACHE STRING
    "SHA-256 of the one accepted CLI release archive (empty: every install fails closed)")
set(ZT_CLI_VENDOR_HOST "cdn.openai.com" CACHE STRING "The vendor's release host")
set(ZT_CLI_CODE_HOST "github.com" CACHE STRING "The code host's web host")
set(ZT_CLI_ASSET_HOSTS "objects.githubusercontent.com;release-assets.githubusercontent.com"
    CACHE STRING "The two hosts from which the code host serves release assets")
set(ZT_CLI_VENDOR_SOURCE "" CACHE STRING
    "Vendor download URL of the archive (empty: derived from the vendor host)")
set(ZT_CLI_CODE_SOURCE "" CACHE STRING
    "Code-host download URL of the archive (empty: derived from the code host)")
set(ZT_CLI_OFFICIAL_PORT "443" CACHE STRING "The only port an official CLI download may use")
set(ZT_DESKTOP_BUNDLES "/Applications/ChatGPT.app;/Applications/Codex.app" CACHE STRING
    "Candidate folders of the Codex desktop application, in search order")
set(ZT_TERMINALS "/usr/bin/x-terminal-emulator;/usr/bin/xterm" CACHE STRING
    "Terminal emulators a terminal launch of the CLI may start, in order of preference")
set(ZT_OFFICE_PROGRAMS "/usr/bin/soffice;/usr/bin/libreoffice" CACHE STRING
    "LibreOffice programs an office file's preview may run, in order of preference")
set(ZT_DESKTOP_TEAM_ID "2DC432GLL2" CACHE STRING
    "The vendor's signing team identifier in the desktop application's code requirement")
set(ZT_SIGNATURE_VERIFIER "" CACHE STRING
    "Command that verifies a code signature, given the file and the requirement text as its last two arguments (empty: check the executable format only)")
set(ZT_AGENT_PAGE "https://openai.com/codex/" CACHE STRING "The coding agent's public web page")
set(ZT_BUILTIN_MODELS
    "gpt-6.2-astra;gpt-6-astra;gpt-6.2-sol;gpt-6.1-sol;gpt-6-sol;gpt-5.6-sol;gpt-6-luna"
    CACHE STRING "The built-in model list, in order")

# A test build (tests on, gateway on this machine) pins the CLI release to the test session's
# local release host unless told otherwise.
set(_zt_local_release_default OFF)
if(ZT_BUILD_TESTS AND ZT_GATEWAY_ORIGIN MATCHES "^https://(localhost|127\\.0\\.0\\.1)(:[0-9]+)?$")
    set(_zt_local_release_default ON)
endif()
option(ZT_LOCAL_CLI_RELEASE
       "Pin the CLI release to the test CLI, repacked and served by the local release host"
       ${_zt_local_release_default})
set(ZT_LOCAL_RELEASE_PORT "47444" CACHE STRING "Port of the test session's local release host")
set(ZT_LOCAL_RELEASE_DIR "")
if(ZT_LOCAL_CLI_RELEASE)
    include(${CMAKE_CURRENT_LIST_DIR}/LocalRelease.cmake)
endif()

# A test build against a local gateway also looks in one folder of its own build tree: the
# real-process walks put a recording terminal, a desktop application bundle and a LibreOffice
# that keeps to the tests' time limit there while they run (nothing else creates that folder), so
# the terminal launch, the desktop import and the office previews are walked in the application
# as built, with no switch at run time. The shipped lists stay as they are around it: the terminal
# and LibreOffice go first, since test machines have real ones at the shipped paths, the bundle
# last.
option(ZT_WALK_PLACES "Let a test build also find a terminal and a desktop bundle in its build tree"
       ${_zt_local_release_default})
set(_zt_terminals ${ZT_TERMINALS})
set(_zt_desktop_bundles ${ZT_DESKTOP_BUNDLES})
set(_zt_office_programs ${ZT_OFFICE_PROGRAMS})
set(ZT_WALK_PLACES_DIR "")
if(ZT_WALK_PLACES AND _zt_local_release_default)
    set(ZT_WALK_PLACES_DIR "${CMAKE_BINARY_DIR}/e2e-places")
    list(PREPEND _zt_terminals "${ZT_WALK_PLACES_DIR}/terminal")
    list(APPEND _zt_desktop_bundles "${ZT_WALK_PLACES_DIR}/Codex.app")
    list(PREPEND _zt_office_programs "${ZT_WALK_PLACES_DIR}/soffice")
endif()

set(_zt_archive "codex-package-${ZT_CLI_TARGET}.tar.gz")
if(ZT_CLI_VENDOR_SOURCE STREQUAL "")
    set(_zt_vendor_source "https://${ZT_CLI_VENDOR_HOST}/codex/releases/${ZT_CLI_VERSION}/${_zt_archive}")
else()
    set(_zt_vendor_source "${ZT_CLI_VENDOR_SOURCE}")
endif()
if(ZT_CLI_CODE_SOURCE STREQUAL "")
    set(_zt_code_source "https://${ZT_CLI_CODE_HOST}/openai/codex/releases/download/rust-v${ZT_CLI_VERSION}/${_zt_archive}")
else()
    set(_zt_code_source "${ZT_CLI_CODE_SOURCE}")
endif()

if(NOT ZT_GATEWAY_ORIGIN MATCHES "^https://[^/]+$")
    message(FATAL_ERROR "ZT_GATEWAY_ORIGIN must be an https origin without a path: ${ZT_GATEWAY_ORIGIN}")
endif()
if(NOT ZT_CLI_OFFICIAL_PORT MATCHES "^[0-9]+$")
    message(FATAL_ERROR "ZT_CLI_OFFICIAL_PORT must be a port number")
endif()
if(NOT ZT_CLI_ARCHIVE_DIGEST STREQUAL "" AND NOT ZT_CLI_ARCHIVE_DIGEST MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "ZT_CLI_ARCHIVE_DIGEST must be lowercase hexadecimal")
endif()

# Lists become brace-initialised string arrays in the header.
function(_zt_cxx_list out)
    set(items "")
    foreach(item IN LISTS ARGN)
        string(APPEND items "\"${item}\", ")
    endforeach()
    set(${out} "${items}" PARENT_SCOPE)
endfunction()
_zt_cxx_list(ZT_CHECKOUT_HOSTS_CXX ${ZT_CHECKOUT_HOSTS})
_zt_cxx_list(ZT_OFFICIAL_HOSTS_CXX ${ZT_CLI_VENDOR_HOST} ${ZT_CLI_CODE_HOST} ${ZT_CLI_ASSET_HOSTS})
_zt_cxx_list(ZT_DESKTOP_BUNDLES_CXX ${_zt_desktop_bundles})
_zt_cxx_list(ZT_TERMINALS_CXX ${_zt_terminals})
_zt_cxx_list(ZT_OFFICE_PROGRAMS_CXX ${_zt_office_programs})
_zt_cxx_list(ZT_BUILTIN_MODELS_CXX ${ZT_BUILTIN_MODELS})
set(ZT_CLI_ARCHIVE_NAME "${_zt_archive}")
set(ZT_CLI_VENDOR_SOURCE_URL "${_zt_vendor_source}")
set(ZT_CLI_CODE_SOURCE_URL "${_zt_code_source}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
add_library(zt_settings INTERFACE)
target_include_directories(zt_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
